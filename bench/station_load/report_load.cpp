/*
 * Repeatedly saves a PDF report of one made-up patient and keeps the time each successful save
 * took. The constructor builds the records once, and every round reuses them. A round starts the
 * save, and its success callback notes time and size, deletes the file and schedules the next
 * round after a pause.
 */
#include "report_load.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace station_load {

using namespace pulsa;

ReportLoad::ReportLoad(VitalSignsBloc& reports, int pauseMs) : m_reports(reports), m_pauseMs(pauseMs)
{
    m_patient.patientId = "P-report";
    m_patient.patientName = "Coco";
    m_patient.species = Species::canine;
    m_patient.alarmSetting = AlarmSetting{true, 60, 160, 10, 40};
    const DateTime last = DateTime::now();
    // One minute before the oldest record. The 64-bit cast matters: at 60,000,000 µs per record, a
    // 32-bit product overflows from 36 records on.
    m_patient.admissionDate = last.addMicros(-std::int64_t(kRecords) * 60 * 1000000);
    m_records.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        VitalSigns v;
        // Newest first: keys fall from kRecords to 1 as times go back.
        v.key = kRecords - i;
        v.patientId = m_patient.patientId;
        // Every 97th record, starting with the first, has 0; the rest stay within 90 to 169, e.g.
        // 97 for i = 1.
        v.hr = i % 97 == 0 ? 0 : 90 + (i * 7) % 80;
        v.rr = 12 + (i * 5) % 31;
        v.recordTime = last.addMicros(-std::int64_t(i) * 60 * 1000000);
        m_records.push_back(v);
    }
}

void ReportLoad::start()
{
    m_running = true;
    // m_busy also covers the pause, so a restart then leaves the pending timer to continue instead
    // of starting a second chain.
    if (!m_busy)
        next();
}

void ReportLoad::next()
{
    m_busy = true;
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    // As the panel does: the records shown are copied and handed over.
    m_reports.saveVitalSignsPdf(m_patient, m_records, m_folder.path())
        .then(
            [this, timer](const QString& path) {
                m_saveMs.push_back(timer->nsecsElapsed() / 1e6);
                // The size must be read before the file is removed.
                m_lastFileBytes = QFileInfo(path).size();
                QFile::remove(path);
                QTimer::singleShot(m_pauseMs, [this] {
                    m_busy = false;
                    if (m_running)
                        next();
                });
            },
            [this](const Error& error) {
                std::fprintf(stderr, "station_load: report not saved: %s\n", error.toString().c_str());
                ++m_failed;
                m_busy = false;
            });
}

}  // namespace station_load
