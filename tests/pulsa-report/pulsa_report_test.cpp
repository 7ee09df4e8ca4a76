// pulsa-report run as a program against a bedside simulator: its JSON lines, the report it writes,
// and one line on standard error with nothing written when it cannot.
#include "report_commands.h"

#include "reports/vital_signs_report.h"

#include "bedside_simulator.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <set>

#include <gtest/gtest.h>

using namespace pulsa;

namespace {

struct ToolRun {
    int exitCode = -1;
    QStringList lines;  // standard output
    QString errors;     // standard error
};

ToolRun runTool(const QStringList& arguments, const QStringList& environment = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : environment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PULSA_REPORT_PROGRAM), arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << arguments.join(QLatin1Char(' ')).toStdString();
    ToolRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QJsonObject json(const QString& line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    return document.object();
}

class PulsaReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::SimulatorConfig config;
        config.patients = 2;
        config.historyHours = 1;
        sim = std::make_unique<sim::BedsideSimulator>(config);
        sim->start();
        sim::SimPatient fresh;
        fresh.name = "Nabi";
        freshId = sim->admit(fresh);
        address = QString::fromStdString(sim->address());
    }

    std::unique_ptr<sim::BedsideSimulator> sim;
    std::string freshId;
    QString address;
    QTemporaryDir out;
};

}  // namespace

TEST_F(PulsaReportTest, PatientsPrintsOneLinePerAdmittedPatient)
{
    const ToolRun run = runTool({QStringLiteral("patients"), address});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.toStdString();
    const auto patients = sim->patients();
    ASSERT_EQ(run.lines.size(), qsizetype(patients.size()));
    for (std::size_t i = 0; i < patients.size(); ++i) {
        const QJsonObject line = json(run.lines[qsizetype(i)]);
        EXPECT_EQ(line.keys(), (QStringList{QStringLiteral("admissionDate"), QStringLiteral("patientId"),
                                            QStringLiteral("patientName"), QStringLiteral("species")}));
        EXPECT_EQ(line[QStringLiteral("patientId")].toString().toStdString(), patients[i].id);
        EXPECT_EQ(line[QStringLiteral("patientName")].toString().toStdString(), patients[i].name);
        EXPECT_TRUE(line[QStringLiteral("species")].toString() == QStringLiteral("canine") ||
                    line[QStringLiteral("species")].toString() == QStringLiteral("feline"));
    }
}

TEST_F(PulsaReportTest, VitalsWritesTheStationsReportIntoTheFolder)
{
    const auto patient = sim->patients().front();
    const ToolRun run = runTool({QStringLiteral("vitals"), address, QString::fromStdString(patient.id),
                                 QStringLiteral("--out"), out.path(), QStringLiteral("--lang"), QStringLiteral("ko")});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.toStdString();
    ASSERT_EQ(run.lines.size(), 1);
    const QJsonObject line = json(run.lines.front());
    EXPECT_EQ(line[QStringLiteral("event")].toString(), QStringLiteral("saved"));
    const QString path = line[QStringLiteral("path")].toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1/%2_\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.pdf$")
                                       .arg(QRegularExpression::escape(out.path()),
                                            QRegularExpression::escape(QString::fromStdString(patient.name))))
                    .match(path)
                    .hasMatch())
        << path.toStdString();
    const int records = line[QStringLiteral("records")].toInt();
    EXPECT_GE(records, 59);
    EXPECT_EQ(line[QStringLiteral("pages")].toInt(), VitalSignsReport::pageCount(std::size_t(records)));
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    ASSERT_TRUE(info.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput())
                    .contains(QRegularExpression(
                        QStringLiteral("Pages:\\s+%1\\n").arg(line[QStringLiteral("pages")].toInt()))));
}

TEST_F(PulsaReportTest, RecordsListsEachRecordingAndEcgWritesItsReport)
{
    const auto patient = sim->patients().front();
    const QString id = QString::fromStdString(patient.id);
    const ToolRun list = runTool({QStringLiteral("records"), address, id});
    ASSERT_EQ(list.exitCode, 0) << list.errors.toStdString();
    ASSERT_EQ(list.lines.size(), 3);  // the simulator's 12-, 30- and 60-s recordings
    std::vector<QJsonObject> records;
    for (const QString& l : list.lines) {
        records.push_back(json(l));
        const QJsonObject& r = records.back();
        EXPECT_EQ(r.keys(),
                  (QStringList{QStringLiteral("averageHr"), QStringLiteral("isRecording"), QStringLiteral("key"),
                               QStringLiteral("sampleRate"), QStringLiteral("startDate")}));
        EXPECT_EQ(r[QStringLiteral("sampleRate")].toInt(), 128);
        EXPECT_FALSE(r[QStringLiteral("isRecording")].toBool());
    }
    // A patient without recordings: no lines, no error.
    const ToolRun none = runTool({QStringLiteral("records"), address, QString::fromStdString(freshId)});
    EXPECT_EQ(none.exitCode, 0) << none.errors.toStdString();
    EXPECT_TRUE(none.lines.isEmpty());

    // Every recording gives its one-page report; rows of ten seconds, at most four.
    std::set<QString> written;
    for (const QJsonObject& r : records) {
        const QString key = QString::number(r[QStringLiteral("key")].toInt());
        const ToolRun run = runTool({QStringLiteral("ecg"), address, id, key, QStringLiteral("--out"), out.path()});
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        ASSERT_EQ(run.lines.size(), 1);
        const QJsonObject line = json(run.lines.front());
        EXPECT_EQ(line[QStringLiteral("event")].toString(), QStringLiteral("saved"));
        const int blocks = line[QStringLiteral("blocks")].toInt();
        EXPECT_EQ(line[QStringLiteral("rows")].toInt(), std::min(4, (blocks + 9) / 10));
        const QString path = line[QStringLiteral("path")].toString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1/%2_\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d_ECG\\.pdf$")
                                           .arg(QRegularExpression::escape(out.path()),
                                                QRegularExpression::escape(QString::fromStdString(patient.name))))
                        .match(path)
                        .hasMatch())
            << path.toStdString();
        written.insert(path);
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        ASSERT_TRUE(text.waitForFinished(30000));
        const QString content = QString::fromUtf8(text.readAllStandardOutput());
        EXPECT_TRUE(content.contains(QStringLiteral("25mm/s, 10mm/mV, 128Hz"))) << content.toStdString();
        EXPECT_TRUE(
            content.contains(QString::number(r[QStringLiteral("averageHr")].toInt()) + QStringLiteral(" BPM Average")));
    }
    EXPECT_EQ(written.size(), 3u);
}

TEST_F(PulsaReportTest, FailuresAreOneLineOnStandardErrorAndWriteNothing)
{
    const QString known = QString::fromStdString(sim->patients().front().id);
    const struct {
        const char* what;
        QStringList arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {"unknown patient",
         {QStringLiteral("vitals"), address, QStringLiteral("P-none"), QStringLiteral("--out"), out.path()},
         1,
         "no patient P-none is admitted on"},
        {"no records yet",
         {QStringLiteral("vitals"), address, QString::fromStdString(freshId), QStringLiteral("--out"), out.path()},
         1,
         "no vital signs recorded for"},
        {"missing folder",
         {QStringLiteral("vitals"), address, known, QStringLiteral("--out"), out.path() + QStringLiteral("/gone")},
         1,
         "No such file or directory"},
        {"nothing listens", {QStringLiteral("patients"), QStringLiteral("127.0.0.1:1")}, 1, "cannot reach 127.0.0.1:1"},
        {"no folder given", {QStringLiteral("vitals"), address, known}, 2, "vitals needs --out DIR"},
        {"unknown language",
         {QStringLiteral("vitals"), address, known, QStringLiteral("--out"), out.path(), QStringLiteral("--lang"),
          QStringLiteral("fr")},
         2,
         "--lang takes en or ko"},
        {"unknown command", {QStringLiteral("ecg-everything")}, 2, "unknown command"},
        {"unknown recording",
         {QStringLiteral("ecg"), address, known, QStringLiteral("999999"), QStringLiteral("--out"), out.path()},
         1,
         "no ECG record 999999 of"},
        {"not a record key",
         {QStringLiteral("ecg"), address, known, QStringLiteral("7x"), QStringLiteral("--out"), out.path()},
         2,
         "not a record key: 7x"},
        {"records of an unknown patient",
         {QStringLiteral("records"), address, QStringLiteral("P-none")},
         1,
         "no patient P-none is admitted on"},
        {"bad address", {QStringLiteral("patients"), QStringLiteral("localhost")}, 2, "not a HOST:PORT address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = runTool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.lines.isEmpty());
        const QStringList errorLines = run.errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(errorLines.isEmpty());
        EXPECT_TRUE(errorLines.front().startsWith(QStringLiteral("pulsa-report: ")));
        EXPECT_TRUE(errorLines.front().contains(QString::fromUtf8(c.message))) << errorLines.front().toStdString();
        if (c.exitCode == 1) {
            EXPECT_EQ(errorLines.size(), 1);  // usage errors add the usage text
        }
        EXPECT_TRUE(QDir(out.path()).isEmpty());
    }
}
