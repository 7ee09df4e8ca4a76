// The ward's alarm history on a small journal, offscreen: newest first across servers, the patient
// and type filters, a row opening the review page at its alarm, and the CSV of the rows shown.
#include "review_test_support.h"

#include "../answering_chooser.h"

#include "app/full_window_page.h"
#include "app/review/alarm_history_page.h"
#include "app/review/review_data.h"
#include "scoped_time_zone.h"
#include "ui/button_with_progress_indicator.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace pulsa;
using namespace pulsa::review_test;
using namespace pulsa::test_support;

namespace {

class AlarmHistoryPageTest : public ::testing::Test {
protected:
    AlarmHistoryPage* open()
    {
        auto* page = new AlarmHistoryPage(journal.queries());
        page->setFolderChooser(chooser);
        page->setProcessStarter([](const QString&, const QStringList&) { return true; });
        page->setReviewOpener(
            [this](const JournalPatientKey& key, std::int64_t utc) { opened.emplace_back(key, utc); });
        window.resize(1024, 600);
        FullWindowPage::showAsPage(page, &window);
        window.show();
        settle(sched);
        return page;
    }

    QStringList column(AlarmHistoryPage* page, int c) const
    {
        QStringList values;
        for (int r = 0; r < page->model()->rowCount(); ++r)
            values << page->model()->index(r, c).data().toString();
        return values;
    }

    ScopedTimeZone zone{"Asia/Seoul"};
    ScopedManualScheduler sched;
    ReviewJournal journal;
    std::shared_ptr<AnsweringChooser> chooser = std::make_shared<AnsweringChooser>();
    std::vector<std::pair<JournalPatientKey, std::int64_t>> opened;
    QWidget window;
};

}  // namespace

TEST_F(AlarmHistoryPageTest, ListsEveryAlarmNewestFirstAndFiltersByPatientAndType)
{
    AlarmHistoryPage* page = open();
    EXPECT_EQ(column(page, AlarmHistoryModel::kTime),
              (QStringList{"2024-03-07 12:13:30", "2024-03-07 12:12:30", "2024-03-07 12:12:20"}));
    EXPECT_EQ(column(page, AlarmHistoryModel::kPatient), (QStringList{"Coco (P1)", "Coco (P1)", "Nabi (P1)"}));
    EXPECT_EQ(column(page, AlarmHistoryModel::kAlarm), (QStringList{"RR LOW!", "HR HIGH!", "HR LOW!"}));
    EXPECT_EQ(column(page, AlarmHistoryModel::kHr), (QStringList{"80", "190", "40"}));
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("3 alarms"));

    // Two patients numbered P1 by two servers are two entries of the filter.
    ASSERT_EQ(page->patientFilter()->count(), 3);
    EXPECT_EQ(page->patientFilter()->itemText(2), QStringLiteral("Nabi (P1) · 10.0.0.6:50051"));
    page->patientFilter()->setCurrentIndex(1);
    EXPECT_EQ(column(page, AlarmHistoryModel::kServer), (QStringList{"10.0.0.5:50051", "10.0.0.5:50051"}));
    page->typeFilter()->setCurrentIndex(page->typeFilter()->findText(QStringLiteral("HR HIGH")));
    EXPECT_EQ(column(page, AlarmHistoryModel::kAlarm), (QStringList{"HR HIGH!"}));
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("1 of 3 alarms"));
    page->patientFilter()->setCurrentIndex(2);
    EXPECT_EQ(page->model()->rowCount(), 0);
    EXPECT_EQ(page->statusLabel()->text(), QStringLiteral("No alarms in the station's journal"));
    EXPECT_FALSE(page->exportButton()->isEnabled());
}

TEST_F(AlarmHistoryPageTest, ARowOpensItsPatientsReviewAtTheAlarmByPointerOrEnter)
{
    AlarmHistoryPage* page = open();
    QTableView* table = page->table();
    const QRect third = table->visualRect(page->model()->index(2, AlarmHistoryModel::kTime));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, third.center());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::make_pair(kNabi, at(20)));
    table->setFocus();
    table->setCurrentIndex(page->model()->index(0, 0));
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], std::make_pair(kCoco, at(90)));
}

TEST_F(AlarmHistoryPageTest, ExportWritesTheRowsShownAsCsv)
{
    QTemporaryDir folder;
    chooser->answer = folder.path();
    AlarmHistoryPage* page = open();
    page->typeFilter()->setCurrentIndex(page->typeFilter()->findText(QStringLiteral("HR HIGH")));
    page->exportButton()->click();
    settle(sched);
    const QStringList files = QDir(folder.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("Alarm history_2024-03-07 ")) && files[0].endsWith(".csv"))
        << files[0].toStdString();
    QFile file(folder.filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n")),
              (QStringList{"time,server,patient_id,patient_name,species,alarm_types,hr,rr,alarms_on,hr_low,hr_high,"
                           "rr_low,rr_high",
                           "2024-03-07T12:12:30.000+09:00,\"10.0.0.5:50051\",\"P1\",\"Coco\",canine,\"HrHigh\",190,20,"
                           "true,60,180,10,60",
                           ""}));
}

TEST(AlarmHistoryCsvTest, QuotesTextAndKeepsSpreadsheetsFromReadingNamesAsFormulas)
{
    AlarmHistoryEntry e;
    e.key = {"ward:1", "-P2"};
    e.patientName = "=HYPERLINK(\"x\"), \"Coco\"";
    e.utcMicros = kT0;
    e.typeNames = {"HrLow", "RrHigh"};
    const QString csv = QString::fromUtf8(alarmHistoryCsv({e}).mid(3));
    EXPECT_EQ(
        csv.split(QStringLiteral("\r\n")).value(1),
        QStringLiteral("2024-03-07T03:12:00.000+00:00,\"ward:1\",\"'-P2\",\"'=HYPERLINK(\"\"x\"\"), \"\"Coco\"\"\","
                       ",\"HrLow;RrHigh\",,,,,,,"));
}
