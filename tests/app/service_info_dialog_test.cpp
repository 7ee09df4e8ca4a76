#include "app/service_info_dialog.h"
#include "app/confirm_dialog.h"

#include "manual_scheduler.h"
#include "scoped_qt_scheduler.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace pulsa;

TEST(ServiceInfoDialog, TryConnectTable)
{
    using P = AddressProblem;
    const struct {
        const char* host;
        const char* port;
        std::optional<int> accepted;
        P hostProblem;
        P portProblem;
    } cases[] = {
        {"10.0.0.5", "50051", 50051, P::none, P::none},
        {"10.0.0.5", "  50051 ", 50051, P::none, P::none},
        {"10.0.0.5", "+80", 80, P::none, P::none},
        {"10.0.0.5", "0x1F90", 8080, P::none, P::none},
        {"10.0.0.5", "1", 1, P::none, P::none},
        {"10.0.0.5", "65535", 65535, P::none, P::none},
        {" ward-3 ", "50051", 50051, P::none, P::none},
        {"10.0.0.5", "0", std::nullopt, P::none, P::portOutOfRange},
        {"10.0.0.5", "-1", std::nullopt, P::none, P::portOutOfRange},
        {"10.0.0.5", "65536", std::nullopt, P::none, P::portOutOfRange},
        {"10.0.0.5", "99999999999", std::nullopt, P::none, P::portOutOfRange},
        {"10.0.0.5", "5005x", std::nullopt, P::none, P::portNotANumber},
        {"10.0.0.5", "abc", std::nullopt, P::none, P::portNotANumber},
        {"10.0.0.5", "0x", std::nullopt, P::none, P::portNotANumber},
        {"10.0.0.5", "12 34", std::nullopt, P::none, P::portNotANumber},
        {"10.0.0.5", "1.5", std::nullopt, P::none, P::portNotANumber},
        {"10.0.0.5", "--5", std::nullopt, P::none, P::portNotANumber},
        {"10.0.0.5", "٥٠", std::nullopt, P::none, P::portNotANumber},
        {"10.0.0.5", "", std::nullopt, P::none, P::portEmpty},
        {"10.0.0.5", "   ", std::nullopt, P::none, P::portEmpty},
        {"", "50051", std::nullopt, P::hostEmpty, P::none},
        {"  ", "", std::nullopt, P::hostEmpty, P::portEmpty},
    };
    for (const auto& c : cases) {
        const auto typed = tryConnect(QString::fromUtf8(c.host), QString::fromUtf8(c.port));
        const std::string what = std::string(c.host) + " / " + c.port;
        EXPECT_EQ(typed.host, c.hostProblem) << what;
        EXPECT_EQ(typed.port, c.portProblem) << what;
        ASSERT_EQ(typed.info.has_value(), c.accepted.has_value()) << what;
        if (typed.info) {
            EXPECT_EQ(typed.info->port, *c.accepted) << what;
            EXPECT_EQ(typed.info->host, QString::fromUtf8(c.host).trimmed().toStdString()) << what;
            EXPECT_EQ(typed.info->name, typed.info->key()) << what;
        }
    }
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
}

TEST(ServiceInfoDialog, WrongInputStaysWithAMessageAtItsFieldUntilCorrected)
{
    ServiceInfoDialog dialog;
    dialog.show();
    dialog.portField()->setText(QStringLiteral("70000"));
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.result().has_value());
    EXPECT_TRUE(dialog.hostMessage()->isVisible());
    EXPECT_EQ(dialog.hostMessage()->text(), QStringLiteral("Enter the server's host name or address"));
    EXPECT_EQ(dialog.portMessage()->text(), QStringLiteral("The port must be between 1 and 65535"));
    EXPECT_EQ(dialog.portField()->text(), QStringLiteral("70000")) << "the input is kept";
    EXPECT_EQ(dialog.focusWidget(), dialog.hostField()) << "the first wrong field takes the focus";

    // Enter in the host field tries again; the corrected host's message goes, the port's stays.
    QTest::keyClicks(dialog.hostField(), QStringLiteral("10.0.0.5"));
    EXPECT_FALSE(dialog.hostMessage()->isVisible());
    QTest::keyClick(dialog.hostField(), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.hostMessage()->isVisible());
    EXPECT_TRUE(dialog.portMessage()->isVisible());

    dialog.portField()->setText(QStringLiteral("50051"));
    QTest::keyClick(dialog.hostField(), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_EQ(dialog.result()->key(), "10.0.0.5:50051");
}

TEST(ServiceInfoDialog, CancelDismissesAndTheKoreanStationReadsKorean)
{
    QWidget window;
    window.setLocale(QLocale(QLocale::Korean, QLocale::SouthKorea));
    window.resize(800, 600);
    ServiceInfoDialog dialog(&window);
    window.show();
    dialog.show();
    EXPECT_EQ(dialog.okButton()->text(), QStringLiteral("확인"));
    EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("취소"));
    QStringList labels;
    for (auto* label : dialog.card()->findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("호스트")) && labels.contains(QStringLiteral("포트")))
        << labels.join(',').toStdString();

    QTest::keyClicks(dialog.hostField(), QStringLiteral("10.0.0.5"));
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.result().has_value());
    EXPECT_EQ(dialog.QDialog::result(), QDialog::Rejected);
}

TEST(ServiceInfoDialog, ForgettingARememberedServerAsksFirstNamingItsPatients)
{
    ScopedQtScheduler scheduler;
    std::vector<RememberedServerEntry> servers = {
        {"10.0.0.5:50051", true, {"Coco", "Bori", "Nabi", "Choco"}},
        {"10.0.0.6:50051", false, {}},
    };
    std::vector<std::string> forgotten;
    RememberedServers remembered;
    remembered.list = [&] { return servers; };
    remembered.forget = [&](const std::string& key) {
        forgotten.push_back(key);
        std::erase_if(servers, [&](const auto& s) { return s.key == key; });
    };
    QWidget window;
    window.setLocale(QLocale(QLocale::English));
    window.resize(1024, 600);
    ServiceInfoDialog dialog(&window, remembered);
    window.show();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(dialog.rememberedList()->isVisible());
    ASSERT_EQ(dialog.forgetButtons().size(), 2);
    const QWidget* card = dialog.findChild<QWidget*>("serviceInfoCard");
    ASSERT_TRUE(card);
    const int heightWithTwo = card->height();
    QStringList texts;
    for (auto* label : dialog.rememberedList()->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Connected \u00b7 4 patients") && texts.contains("Not connected \u00b7 0 patients"))
        << texts.join(" | ").toStdString();

    // The keyboard reaches the forget buttons between the port field and the dialog's buttons.
    dialog.portField()->setFocus();
    QTest::keyClick(dialog.portField(), Qt::Key_Tab);
    EXPECT_EQ(dialog.focusWidget(), dialog.forgetButtons()[0]);

    const auto question = [&] {
        ConfirmDialog* confirm = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            confirm = dialog.findChild<ConfirmDialog*>();
            return confirm && confirm->isVisible();
        });
        return shown ? confirm : nullptr;
    };
    enum class Answer { escape, enter, cancel, confirm };
    const struct {
        const char* what;
        bool byKeyboard;
        Answer answer;
        std::vector<std::string> forgotten;
    } rows[] = {
        {"Escape keeps it", true, Answer::escape, {}},
        {"a stray Enter keeps it", true, Answer::enter, {}},
        {"Cancel keeps it", false, Answer::cancel, {}},
        {"confirmed: forgotten", false, Answer::confirm, {"10.0.0.5:50051"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QPushButton* forget = dialog.forgetButtons()[0];
        if (row.byKeyboard) {
            forget->setFocus(Qt::TabFocusReason);
            QTest::keyClick(forget, Qt::Key_Return);
        } else {
            QTest::mouseClick(forget, Qt::LeftButton);
        }
        ConfirmDialog* confirm = question();
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->title(), "Forget server");
        EXPECT_EQ(confirm->message()->text(),
                  "Forget 10.0.0.5:50051? Coco, Bori and 2 more will no longer be monitored.");
        if (row.answer == Answer::escape || row.answer == Answer::enter)
            QTest::keyClick(confirm, row.answer == Answer::escape ? Qt::Key_Escape : Qt::Key_Return);
        else
            QTest::mouseClick(row.answer == Answer::cancel ? confirm->cancelButton() : confirm->confirmButton(),
                              Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.findChild<ConfirmDialog*>(); }, 1000));
        QTest::qWait(20);
        EXPECT_EQ(forgotten, row.forgotten);
        EXPECT_TRUE(dialog.isVisible()) << "the connect dialog stays open";
        EXPECT_TRUE(dialog.isAncestorOf(dialog.focusWidget())) << "and keeps the keyboard";
    }
    ASSERT_EQ(dialog.forgetButtons().size(), 1);
    EXPECT_EQ(dialog.forgetButtons()[0]->property("server").toString(), "10.0.0.6:50051");
    EXPECT_EQ(dialog.focusWidget(), dialog.forgetButtons()[0]);
    // The card shrinks by the forgotten row at once: no gap is left where it was.
    EXPECT_LE(card->height(), heightWithTwo - dialog.forgetButtons()[0]->height());
}
