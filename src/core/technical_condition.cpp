#include "technical_condition.h"

namespace pulsa {

const char* technicalKindName(TechnicalKind kind)
{
    switch (kind) {
        case TechnicalKind::soundUnavailable:
            return "soundUnavailable";
        case TechnicalKind::serverLost:
            return "serverLost";
        case TechnicalKind::streamStalled:
            return "streamStalled";
        case TechnicalKind::journalStopped:
            return "journalStopped";
    }
    return "unknown";
}

const char* TechnicalSubject::scopeName() const
{
    if (isStation())
        return "station";
    return isPatient() ? "patient" : "server";
}

namespace {

std::string stalledData(DataStall stall)
{
    if (stall.ecg && stall.rates)
        return "ECG and rates";
    return stall.ecg ? "ECG" : "rates";
}

}  // namespace

std::string TechnicalCondition::describe() const
{
    switch (kind) {
        case TechnicalKind::soundUnavailable:
            return "alarm sound unavailable: " + detail;
        case TechnicalKind::serverLost:
            return subject.serverKey + " lost — " + detail;
        case TechnicalKind::streamStalled:
            return "no data from " + (subject.patientName.empty() ? subject.patientId : subject.patientName) + " (" +
                   subject.patientId + " on " + subject.serverKey + ") — " + detail;
        case TechnicalKind::journalStopped:
            return "journal stopped: " + detail;
    }
    return detail;
}

TechnicalCondition soundUnavailableCondition(const SoundStatus& status)
{
    TechnicalCondition c;
    c.kind = TechnicalKind::soundUnavailable;
    c.subject = TechnicalSubject::station();
    c.soundFault = status.fault;
    c.detail = status.fault ? soundFaultText(*status.fault) : "";
    if (!status.detail.empty())
        c.detail += " (" + status.detail + ")";
    return c;
}

TechnicalCondition serverLostCondition(const std::string& serverKey, int patients)
{
    TechnicalCondition c;
    c.kind = TechnicalKind::serverLost;
    c.subject = TechnicalSubject::server(serverKey);
    c.patientCount = patients;
    c.detail = std::to_string(patients) + (patients == 1 ? " patient" : " patients") + " not monitored";
    return c;
}

TechnicalCondition streamStalledCondition(const PatientKey& patient, std::string patientName, DataStall stall)
{
    TechnicalCondition c;
    c.kind = TechnicalKind::streamStalled;
    c.subject = TechnicalSubject::patient(patient, std::move(patientName));
    c.stall = stall;
    c.detail = stalledData(stall) + " stopped arriving";
    return c;
}

TechnicalCondition journalStoppedCondition(std::string reason)
{
    TechnicalCondition c;
    c.kind = TechnicalKind::journalStopped;
    c.subject = TechnicalSubject::station();
    c.detail = std::move(reason);
    return c;
}

}  // namespace pulsa
