#include "conversion.h"

#include "core/date_time_parser.h"

namespace pulsa {

namespace {

// proto3 enums are open: a number outside the table is kept as received, and reads as the first
// value here.
Species speciesFromGrpc(int value)
{
    return value == pulsagrpc::Patient::FELINE ? Species::feline : Species::canine;
}

PatientEventType eventTypeFromGrpc(int value)
{
    switch (value) {
        case pulsagrpc::PatientEvent::UPDATE:
            return PatientEventType::udpate;
        case pulsagrpc::PatientEvent::DISCHARGE:
            return PatientEventType::discharge;
        default:
            return PatientEventType::admit;
    }
}

}  // namespace

Patient patientFromGprc(const pulsagrpc::Patient& message)
{
    Patient patient;
    patient.patientId = message.patientid();
    patient.patientName = message.patientname();
    patient.admissionDate = parseDateTime(message.admissiondate());
    patient.species = speciesFromGrpc(message.species());
    // An absent submessage reads as the default instance, so this also covers a missing setting.
    patient.alarmSetting = alarmSettingFromGrpc(message.alarmsetting());
    return patient;
}

AlarmSetting alarmSettingFromGrpc(const pulsagrpc::AlarmSetting& message)
{
    AlarmSetting setting;
    setting.onOff = message.onoff();
    setting.hrLow = message.hrlow();
    setting.hrHigh = message.hrhigh();
    setting.rrLow = message.rrlow();
    setting.rrHigh = message.rrhigh();
    return setting;
}

VitalSigns vitalSignsFromGrpc(const pulsagrpc::VitalSigns& message)
{
    VitalSigns vitalSigns;
    vitalSigns.patientId = message.patientid();
    vitalSigns.hr = message.hr();
    vitalSigns.rr = message.rr();
    vitalSigns.recordTime = parseDateTime(message.recordtime());
    return vitalSigns;
}

PatientEvent patientEventFromGrpc(const pulsagrpc::PatientEvent& message)
{
    PatientEvent event;
    event.patient = patientFromGprc(message.patient());
    event.eventType = eventTypeFromGrpc(message.eventtype());
    return event;
}

EcgRecord ecgRecordFromGrpc(const pulsagrpc::EcgRecord& message)
{
    EcgRecord record;
    record.key = message.key();
    record.patientId = message.patientid();
    record.recordName = message.recordname();
    record.startDate = parseDateTime(message.startdate());
    record.isRecording = message.isrecording();
    record.averageHr = message.averagehr();
    record.sampleRate = message.samplerate();
    return record;
}

EcgSample ecgRecordSampleFromGrpc(const pulsagrpc::EcgRecordSample& message)
{
    EcgSample sample;
    sample.ecgRecordKey = message.ecgrecordkey();
    sample.recordTime = parseDateTime(message.recordtime());
    sample.ecg.assign(message.ecg().begin(), message.ecg().end());
    return sample;
}

EcgSampleData ecgParameterFromGrpc(const pulsagrpc::EcgParameter& message)
{
    EcgSampleData data;
    data.hr = message.hr();
    data.rr = message.rr();
    return data;
}

}  // namespace pulsa
