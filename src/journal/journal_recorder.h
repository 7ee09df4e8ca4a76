#pragma once
// Hands what monitor units show to a Journal, on the UI thread: every ECG block with its arrival
// time, every HR/RR update (and the rates going blank), and the events of a patient's alarms,
// snooze, streams, ECG recording and details, up to its discharge. Each record costs one of the
// journal's input calls, so the recorder never waits on the disk, whatever the journal's state.
// Events a unit cannot see (an admission, a whole server lost or back) come from its caller.

#include "journal.h"
#include "journal_types.h"

#include "core/monitor_unit.h"
#include "core/stream.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pulsa {

class JournalRecorder {
public:
    // The journal outlives the recorder.
    explicit JournalRecorder(Journal& journal);
    ~JournalRecorder();
    JournalRecorder(const JournalRecorder&) = delete;
    JournalRecorder& operator=(const JournalRecorder&) = delete;

    // Records the unit from now on as the patient `key`, whose server shows as serverName.
    // `recording`, when given, is the server's ECG recording state of the patient (replay-latest).
    // A unit followed already is left as it is; another unit of a followed patient (admitted
    // again) takes the old one's place. The unit's disposal (its discharge) is recorded and ends
    // the following.
    void follow(const std::shared_ptr<MonitorUnit>& unit, const JournalPatientKey& key, std::string serverName,
                ReplayStream<bool>* recording = nullptr);
    bool isFollowing(const JournalPatientKey& key) const { return m_followed.count(key) != 0; }

    // The server admitted the patient.
    void patientAdmitted(const JournalPatientKey& key, const Patient& patient);
    // A whole server stopped answering, or answers again.
    void serverLost(const std::string& serverKey, const std::string& serverName);
    void serverRegained(const std::string& serverKey, const std::string& serverName);

private:
    struct Followed;

    void onAlarmActivity(Followed& f, const AlarmActivity& activity);
    void onProblems(Followed& f, const ProblemSet& problems);
    void onStatus(Followed& f, ConnectStatus status);
    void onPatient(Followed& f, const Patient& patient);
    void onRecording(Followed& f, bool recording);
    void onDisposed(const JournalPatientKey& key, const Followed* f);
    void serverEvent(const std::string& serverKey, const std::string& serverName, const char* kind);

    Journal& m_journal;
    std::map<JournalPatientKey, std::unique_ptr<Followed>> m_followed;
    // Followings that ended, kept until the next call: their callbacks may be running.
    std::vector<std::unique_ptr<Followed>> m_ended;
};

}  // namespace pulsa
