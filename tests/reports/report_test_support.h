#pragma once
// Shared pieces of the report tests: records of a patient, and the poppler tools that read a
// written PDF back.

#include "core/date_time.h"
#include "core/models.h"
#include "manual_scheduler.h"
#include "reports/background_task.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include <vector>

namespace pulsa::test_support {

inline Patient patient(const std::string& name = "Coco")
{
    Patient p;
    p.patientId = "P001";
    p.patientName = name;
    p.species = Species::canine;
    p.admissionDate = DateTime::fromLocalFields({2024, 3, 1, 9, 30, 0, 0});
    p.alarmSetting = AlarmSetting{true, 60, 160, 10, 40};
    return p;
}

// count records one minute apart from 2024-03-05 00:00:00 local, newest first as a server sends
// them; heart rates 100, 101, ... and respiratory rates 20, 21, ... by minute.
inline std::vector<VitalSigns> newestFirst(int count)
{
    std::vector<VitalSigns> records;
    const DateTime start = DateTime::fromLocalFields({2024, 3, 5, 0, 0, 0, 0});
    for (int i = count - 1; i >= 0; --i) {
        VitalSigns v;
        v.key = i + 1;
        v.patientId = "P001";
        v.hr = 100 + i % 50;
        v.rr = 20 + i % 15;
        v.recordTime = start.addMicros(std::int64_t(i) * 60 * 1000000);
        records.push_back(v);
    }
    return records;
}

// Lets the report thread finish its work and runs what it handed back, until neither has anything
// left (a save hands over twice: the document, then the written file).
inline void finishReportWork(ManualScheduler& sched)
{
    do {
        reportThreadPool().waitForDone();
    } while (sched.runPending() > 0);
}

// Runs a poppler tool on a file and returns its standard output (the test fails on an error).
inline QString poppler(const QString& tool, QStringList arguments)
{
    QProcess process;
    process.start(tool, arguments);
    const bool finished = process.waitForFinished(60000);
    EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << tool.toStdString() << ": " << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The fonts pdffonts lists for a file: name (without a subset tag) and whether it is embedded.
inline std::map<QString, bool> fontsOf(const QString& path)
{
    std::map<QString, bool> fonts;
    for (const QString& line : poppler(QStringLiteral("pdffonts"), {path}).split(QLatin1Char('\n')).mid(2)) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        if (f.size() < 7)
            continue;
        fonts[f[0].mid(f[0].indexOf(QLatin1Char('+')) + 1)] = f[f.size() - 5] == QStringLiteral("yes");
    }
    return fonts;
}

// A finished 128-Hz recording of patient() that started on 2024-03-07 09:05:12 local, 72 BPM.
inline EcgRecord ecgRecord(const std::string& name = "Coco")
{
    EcgRecord r;
    r.key = 7;
    r.patientId = "P001";
    r.startDate = DateTime::fromLocalFields({2024, 3, 7, 9, 5, 12, 0});
    r.averageHr = 72;
    r.sampleRate = 128;
    r.patient = patient(name);
    return r;
}

// A folder nobody may write into: a temporary folder without write permission, or, for a user whom
// permissions do not stop (root), the kernel's /sys.
class ReadOnlyFolder {
public:
    ReadOnlyFolder()
    {
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QFile probe(m_dir.path() + QStringLiteral("/probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.close();
            probe.remove();
            m_path = QStringLiteral("/sys");
        } else {
            m_path = m_dir.path();
        }
    }
    ~ReadOnlyFolder()
    {
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString& path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// A document written to a temporary file for the tools.
class PdfFile {
public:
    explicit PdfFile(const QByteArray& bytes)
    {
        m_path = m_dir.path() + QStringLiteral("/report.pdf");
        QFile file(m_path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const QString& path() const { return m_path; }

    int pages() const
    {
        const QString info = poppler(QStringLiteral("pdfinfo"), {m_path});
        for (const QString& line : info.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("Pages:")))
                return line.mid(6).trimmed().toInt();
        return -1;
    }
    // The text of one page (1-based), in reading order with the layout kept.
    QString pageText(int page) const
    {
        return poppler(QStringLiteral("pdftotext"),
                       {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                        QString::number(page), m_path, QStringLiteral("-")});
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

}  // namespace pulsa::test_support
