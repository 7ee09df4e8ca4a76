#include "app/service_info_dialog.h"
#include "manual_scheduler.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace pulsa;

TEST(ServiceInfoDialog, TryConnectTable)
{
    const struct {
        const char* host;
        const char* port;
        std::optional<int> expected;
    } cases[] = {
        {"10.0.0.5", "50051", 50051},
        {"10.0.0.5", "  50051 ", 50051},
        {"10.0.0.5", "+80", 80},
        {"10.0.0.5", "-1", -1},
        {"10.0.0.5", "0x1F90", 8080},
        {"10.0.0.5", "0XFF", 255},
        {"10.0.0.5", "99999", 99999},
        {"10.0.0.5", "abc", std::nullopt},
        {"10.0.0.5", "", std::nullopt},
        {"10.0.0.5", "   ", std::nullopt},
        {"10.0.0.5", "0x", std::nullopt},
        {"10.0.0.5", "12 34", std::nullopt},
        {"10.0.0.5", "1.5", std::nullopt},
        {"10.0.0.5", "--5", std::nullopt},
        {"10.0.0.5", "99999999999", std::nullopt},
        {"10.0.0.5", "٥٠", std::nullopt},
        {"", "50051", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto info = tryConnect(QString::fromUtf8(c.host), QString::fromUtf8(c.port));
        ASSERT_EQ(info.has_value(), c.expected.has_value()) << c.host << " / " << c.port;
        if (info) {
            EXPECT_EQ(info->port, *c.expected) << c.port;
            EXPECT_EQ(info->host, c.host);
            EXPECT_EQ(info->name, c.host);
        }
    }
    // The host is taken as typed, blanks included.
    EXPECT_EQ(tryConnect(QStringLiteral(" host "), QStringLiteral("1"))->host, " host ");
}

TEST(ServiceInfoDialog, EnterInPortAndOkCloseWithTheResult)
{
    ScopedManualScheduler sched;
    {
        std::optional<std::optional<PulsaServiceInfo>> outcome;
        ServiceInfoDialog::ask(nullptr).then([&](const auto& r) { outcome = r; }, [](const Error&) {});
        auto* dialog = qobject_cast<ServiceInfoDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->focusWidget(), dialog->hostField());
        QTest::keyClicks(dialog->hostField(), QStringLiteral("127.0.0.1"));
        QTest::keyClicks(dialog->portField(), QStringLiteral("50051"));
        QTest::keyClick(dialog->portField(), Qt::Key_Return);
        sched.runPending();
        ASSERT_TRUE(outcome.has_value());
        ASSERT_TRUE(outcome->has_value());
        EXPECT_EQ((*outcome)->host, "127.0.0.1");
        EXPECT_EQ((*outcome)->port, 50051);
    }
    {
        // Over a window: pressing outside the card dismisses without a result.
        QWidget window;
        window.resize(800, 600);
        window.show();
        std::optional<std::optional<PulsaServiceInfo>> outcome;
        ServiceInfoDialog::ask(&window).then([&](const auto& r) { outcome = r; }, [](const Error&) {});
        auto* dialog = window.findChild<ServiceInfoDialog*>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->geometry(), window.rect());
        QTest::keyClicks(dialog->hostField(), QStringLiteral("10.0.0.5"));
        QTest::keyClicks(dialog->portField(), QStringLiteral("50051"));
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        sched.runPending();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_FALSE(outcome->has_value());
    }
    {
        ServiceInfoDialog dialog;
        dialog.show();
        dialog.portField()->setText(QStringLiteral("50051"));
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(dialog.result().has_value());
        EXPECT_EQ(dialog.QDialog::result(), QDialog::Rejected);
    }
}
