#pragma once
// Conversion of the server's wire messages into domain records. Every message the client receives
// passes through one of these before anything else sees it. Date-time texts are parsed with
// parseDateTime, so a conversion throws PulsaException (format error) for an unreadable date-time.

#include "core/models.h"

#include "pulsa.pb.h"

namespace pulsa {

// `patientFromGprc` keeps the product's spelling.
Patient patientFromGprc(const pulsagrpc::Patient& message);
AlarmSetting alarmSettingFromGrpc(const pulsagrpc::AlarmSetting& message);
VitalSigns vitalSignsFromGrpc(const pulsagrpc::VitalSigns& message);
PatientEvent patientEventFromGrpc(const pulsagrpc::PatientEvent& message);
EcgRecord ecgRecordFromGrpc(const pulsagrpc::EcgRecord& message);
EcgSample ecgRecordSampleFromGrpc(const pulsagrpc::EcgRecordSample& message);
// A live parameter update: hr and rr as received, an empty ECG list.
EcgSampleData ecgParameterFromGrpc(const pulsagrpc::EcgParameter& message);

}  // namespace pulsa
