#pragma once
// Report load for the station benchmark: saves a week's vital-signs report (10 080 records, one a
// minute) into a temporary folder through the station's own save, again and again while the ward is
// measured: each save starts a pause after the previous one ended (none: back to back).

#include "reports/vital_signs_bloc.h"

#include <QTemporaryDir>

#include <vector>

namespace station_load {

class ReportLoad {
public:
    static constexpr int kRecords = 10080;

    ReportLoad(pulsa::VitalSignsBloc& reports, int pauseMs);

    // Starts the first save; each finished save starts the next until stop().
    void start();
    // Lets the save under way finish without starting another.
    void stop() { m_running = false; }
    bool isBusy() const { return m_busy; }

    int saved() const { return int(m_saveMs.size()); }
    int failed() const { return m_failed; }
    // Wall time of each save, from the press to the file written.
    const std::vector<double>& saveMs() const { return m_saveMs; }
    long long lastFileBytes() const { return m_lastFileBytes; }

private:
    void next();

    pulsa::VitalSignsBloc& m_reports;
    int m_pauseMs;
    pulsa::Patient m_patient;
    std::vector<pulsa::VitalSigns> m_records;
    QTemporaryDir m_folder;
    bool m_running = false;
    bool m_busy = false;
    int m_failed = 0;
    long long m_lastFileBytes = 0;
    std::vector<double> m_saveMs;
};

}  // namespace station_load
