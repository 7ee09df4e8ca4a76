// pulsa-journal as a user runs it on a journal the writer made: its JSON lines, its usage errors,
// an EDF+ file read back by an independent reader (save2gdf), and the ECG report of 40 s.
#include "journal_test_support.h"

#include "journal/journal_events.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace pulsa;
using namespace pulsa::journal_test;

namespace {

class PulsaJournalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_fixture = new JournalFixture;
        Journal journal(s_fixture->options());
        journal.patient(kCoco, "Coco", Species::canine, "Ward A");
        journal.patient(kNabi, "Nabi", Species::feline, "Ward B");
        journal.patient({"10.0.0.5:50051", "P2"}, "Bori", std::nullopt, "Ward A");
        EcgFeeder coco{journal, kCoco};
        coco.run(10);
        // Two out-of-range samples in the 11th second.
        coco.wall += kSecond / 8;
        coco.mono += kSecond / 8;
        std::vector<int> wild(kBlock, 0);
        wild[3] = 40000;
        wild[4] = -40000;
        coco.sent += kBlock;
        journal.ecgBlock(kCoco, {coco.wall, coco.mono}, kRate, wild);
        coco.run(10 - 0.125);
        journal.event(kCoco, DateTime(coco.wall, false), journal_events::kStreamLost,
                      journal_events::streamChanged("ecg"));
        coco.pause(3);
        coco.run(10);  // 23 s to 33 s
        for (int s = 0; s < 33; ++s)
            journal.rates(kCoco, DateTime(kT0 + s * kSecond + 500'000, false), 90 + s, 18);
        journal.event(kCoco, DateTime(kT0 + 5 * kSecond, false), journal_events::kAlarmRaised,
                      journal_events::alarmRaised({AlarmType::hrHigh}, 190, 18, {true, 60, 180, 10, 60}));
        EcgFeeder{journal, kNabi}.run(5);
        EcgFeeder{journal, {"10.0.0.5:50051", "P2"}}.run(5);
        journal.flush();
    }
    static void TearDownTestSuite() { delete s_fixture; }
    static QString file() { return QString::fromStdString(s_fixture->path); }

    static JournalFixture* s_fixture;
};

JournalFixture* PulsaJournalTest::s_fixture = nullptr;

TEST_F(PulsaJournalTest, UsageAndFailuresAreOneLineWithTheirExitStatus)
{
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {{}, 2, "no command"},
        {{"tidy", file()}, 2, "unknown command tidy"},
        {{"events", file(), "--since", "yesterday"}, 2, "--since is not a date-time"},
        {{"export-edf", file(), "P1", "2024-03-07T03:12:00", "2024-03-07T03:13:00", "--out", "/tmp/x.edf"},
         2,
         "several servers (10.0.0.5:50051, 10.0.0.6:50051)"},
        {{"export-edf", file(), "P2", "2024-03-07T03:13:00", "2024-03-07T03:12:00", "--out", "/tmp/x.edf"},
         2,
         "TO must be later"},
        {{"export-ecg-pdf", file(), "P2", "2024-03-07T03:12:00"}, 2, "needs --out"},
        {{"patients", "/nonexistent/journal.sqlite"}, 1, "No such file"},
        {{"export-edf", file(), "P9", "2024-03-07T03:12:00", "2024-03-07T03:13:00", "--out", "/tmp/x.edf"},
         1,
         "no patient P9"},
        {{"export-edf", file(), "P2", "2024-03-07T05:00:00", "2024-03-07T05:01:00", "--out", "/tmp/x.edf"},
         1,
         "no ECG of patient P2"},
    };
    for (const Case& c : cases) {
        const ToolRun r = tool(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(r.errors.startsWith("pulsa-journal: ")) << r.errors.toStdString();
        EXPECT_TRUE(r.errors.contains(QLatin1String(c.message))) << r.errors.toStdString();
        EXPECT_TRUE(r.lines.isEmpty());
    }
}

TEST_F(PulsaJournalTest, PatientsAndEventsAreJsonLines)
{
    const ToolRun patients = tool({"patients", file()});
    ASSERT_EQ(patients.exitCode, 0) << patients.errors.toStdString();
    ASSERT_EQ(patients.lines.size(), 3);
    const QJsonObject coco = json(patients.lines[0]);
    EXPECT_EQ(coco.value("patientId").toString(), "P1");
    EXPECT_EQ(coco.value("name").toString(), "Coco");
    EXPECT_EQ(coco.value("species").toString(), "canine");
    EXPECT_EQ(coco.value("server").toString(), "10.0.0.5:50051");
    EXPECT_EQ(coco.value("first").toString(), "2024-03-07T03:12:00.000+00:00");
    EXPECT_EQ(coco.value("last").toString(), "2024-03-07T03:12:33.000+00:00");
    EXPECT_TRUE(json(patients.lines[1]).value("species").isNull());

    const ToolRun events = tool({"events", file(), "--server", "10.0.0.5:50051", "--since", "2024-03-07T03:12:01"});
    ASSERT_EQ(events.exitCode, 0) << events.errors.toStdString();
    ASSERT_EQ(events.lines.size(), 2);
    const QJsonObject alarm = json(events.lines[1]);  // written after the loss, though earlier
    EXPECT_EQ(alarm.value("kind").toString(), "alarmRaised");
    EXPECT_EQ(alarm.value("time").toString(), "2024-03-07T03:12:05.000+00:00");
    EXPECT_EQ(alarm.value("patientId").toString(), "P1");
    EXPECT_EQ(alarm.value("types").toArray().first().toString(), "HrHigh");
    EXPECT_EQ(alarm.value("hr").toInt(), 190);
    EXPECT_EQ(alarm.value("limits").toObject().value("hrHigh").toInt(), 180);
    EXPECT_EQ(json(events.lines[0]).value("kind").toString(), "streamLost");
    EXPECT_EQ(tool({"events", file(), "--server", "10.0.0.6:50051"}).lines.size(), 0);
}

TEST_F(PulsaJournalTest, EdfExportReadsBackSampleForSampleWithGapsClippingAndAnnotations)
{
    QTemporaryDir out;
    const QString edf = out.filePath("coco.edf");
    const ToolRun r = tool({"export-edf", file(), "P1", "2024-03-07T03:11:00", "2024-03-07T03:14:00", "--out", edf,
                            "--server", "10.0.0.5:50051"});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QJsonObject saved = json(r.lines.value(0));
    EXPECT_EQ(saved.value("start").toString(), "2024-03-07T03:12:00.000+00:00");
    EXPECT_EQ(saved.value("seconds").toInt(), 33);
    EXPECT_EQ(saved.value("gaps").toInt(), 1);
    EXPECT_EQ(saved.value("clippedSamples").toInt(), 2);
    EXPECT_FALSE(QFile::exists(edf + ".part"));

    const ToolRun header = run(QStringLiteral(PULSA_SAVE2GDF), {"-JSON", edf});
    ASSERT_EQ(header.exitCode, 0) << header.errors.toStdString();
    const QString headerText = header.lines.join('\n');
    const QJsonObject h = QJsonDocument::fromJson(headerText.mid(headerText.indexOf('{')).toUtf8()).object();
    EXPECT_EQ(h.value("TYPE").toString(), "EDF");
    EXPECT_EQ(h.value("NumberOfRecords").toInt(), 33);
    EXPECT_TRUE(h.value("StartOfRecording").toString().startsWith("2024-03-07 03:1"));
    const QJsonArray channels = h.value("CHANNEL").toArray();
    ASSERT_GE(channels.size(), 3);
    EXPECT_EQ(channels[0].toObject().value("Label").toString(), "ECG");
    EXPECT_EQ(channels[0].toObject().value("Samplingrate").toDouble(), 128.0);
    EXPECT_EQ(channels[1].toObject().value("Label").toString(), "HR");
    QStringList annotations;
    for (const QJsonValue& e : h.value("EVENT").toArray())
        annotations << QStringLiteral("%1 %2")
                           .arg(e.toObject().value("POS").toDouble())
                           .arg(e.toObject().value("Description").toString());
    const QString all = annotations.join(" | ");
    // save2gdf keeps the first 40 characters of a description.
    EXPECT_TRUE(all.contains("5 alarm HrHigh HR 190 RR 18 (limits HR 60-")) << all.toStdString();
    EXPECT_TRUE(all.contains("20 streamLost")) << all.toStdString();
    EXPECT_TRUE(all.contains("20 gap: no ECG for 3.000 s")) << all.toStdString();
    EXPECT_TRUE(all.contains("ECG clipped: 2 samples")) << all.toStdString();

    const QString csv = out.filePath("coco.csv");
    ASSERT_EQ(run(QStringLiteral(PULSA_SAVE2GDF), {"-CSV", edf, csv}).exitCode, 0);
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts).mid(1);
    ASSERT_EQ(rows.size(), 33 * kRate);
    auto ecgAt = [&](int i) { return rows[i].section(',', 0, 0).toDouble(); };
    auto hrAt = [&](int second) { return rows[second * kRate].section(',', 1, 1).toDouble(); };
    for (int i : {0, 77, 10 * kRate - 1, 10 * kRate + 16, 20 * kRate - 1})
        EXPECT_EQ(ecgAt(i), sampleValue(i)) << i;
    EXPECT_EQ(ecgAt(10 * kRate + 3), 32767);  // clipped, not wrapped
    EXPECT_EQ(ecgAt(10 * kRate + 4), -32768);
    EXPECT_EQ(ecgAt(21 * kRate), 0);                        // the gap is a flat line
    EXPECT_EQ(ecgAt(23 * kRate), sampleValue(20 * kRate));  // the stream went on where it was
    EXPECT_EQ(hrAt(0), 90);
    EXPECT_EQ(hrAt(32), 122);
}

TEST_F(PulsaJournalTest, EcgReportOfFortySecondsNamesTheJournalAndItsSpan)
{
    QTemporaryDir out;
    const ToolRun r = tool({"export-ecg-pdf", file(), "P2", "2024-03-07T03:12:00", "--out", out.path()});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QJsonObject saved = json(r.lines.value(0));
    EXPECT_EQ(saved.value("path").toString(), out.filePath("Bori_2024-03-07 03:12:00_ECG.pdf"));
    EXPECT_EQ(saved.value("samples").toInt(), 5 * kRate);
    const ToolRun text = run(QStringLiteral("pdftotext"), {saved.value("path").toString(), "-"});
    EXPECT_TRUE(text.lines.join(' ').contains("From the station's journal: 2024-03-07 03:12:00 to 2024-03-07 03:12:40"))
        << text.lines.join(' ').toStdString();
    const ToolRun ko = tool({"export-ecg-pdf", file(), "P1", "2024-03-07T03:12:00", "--out", out.path(), "--server",
                             "10.0.0.6:50051", "--lang", "ko"});
    ASSERT_EQ(ko.exitCode, 0) << ko.errors.toStdString();
    EXPECT_TRUE(run(QStringLiteral("pdftotext"), {json(ko.lines.value(0)).value("path").toString(), "-"})
                    .lines.join(' ')
                    .contains(QStringLiteral("스테이션 저널 기록")));
}

}  // namespace
