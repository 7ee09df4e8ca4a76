#include "app/pulsa_app.h"
#include "app/confirm_dialog.h"

#include "scoped_qt_scheduler.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace pulsa;

namespace {

ConfirmDialog* question(PulsaApp& window)
{
    ConfirmDialog* dialog = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        dialog = qobject_cast<ConfirmDialog*>(window.closeQuestion());
        return dialog && dialog->isVisible();
    });
    return shown ? dialog : nullptr;
}

TEST(PulsaAppClose, AsksWhilePatientsAreWatchedAndNeverWhenTheSystemCloses)
{
    ScopedQtScheduler scheduler;
    enum class Answer { none, escape, enter, cancel, confirm, signal };
    struct Row {
        const char* name;
        int watched;
        Answer answer;
        bool closed;
    };
    const Row rows[] = {
        {"nobody watched: closes at once", 0, Answer::none, true},
        {"escape keeps the station", 3, Answer::escape, false},
        {"a stray Enter keeps the station", 2, Answer::enter, false},
        {"cancel keeps the station", 3, Answer::cancel, false},
        {"confirmed: closes", 1, Answer::confirm, true},
        {"a signal closes without asking", 12, Answer::signal, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PulsaApp window(new QWidget);
        window.setLocale(QLocale(QLocale::English));
        window.setWatchedPatients([&] { return row.watched; });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (row.answer == Answer::signal) {
            window.closeWithoutAsking();
        } else {
            window.close();
            if (row.watched > 0) {
                ConfirmDialog* dialog = question(window);
                ASSERT_NE(dialog, nullptr);
                EXPECT_TRUE(window.isVisible()) << "the window waits for the answer";
                EXPECT_EQ(dialog->title(), "Close Central Pulsa?");
                EXPECT_EQ(dialog->message()->text(),
                          row.watched == 1 ? QString("1 patient will no longer be monitored.")
                                           : QString("%1 patients will no longer be monitored.").arg(row.watched));
                window.close();  // a second close while asking asks no second time
                EXPECT_EQ(window.findChildren<ConfirmDialog*>().size(), 1);
                if (row.answer == Answer::escape || row.answer == Answer::enter)
                    QTest::keyClick(dialog, row.answer == Answer::escape ? Qt::Key_Escape : Qt::Key_Return);
                else
                    QTest::mouseClick(row.answer == Answer::cancel ? dialog->cancelButton() : dialog->confirmButton(),
                                      Qt::LeftButton);
            }
        }
        QTest::qWait(50);
        EXPECT_EQ(!window.isVisible(), row.closed);
        EXPECT_EQ(window.closeQuestion(), nullptr);
    }
}

}  // namespace
