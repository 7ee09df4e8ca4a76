#pragma once
// The wire form of the ward's records.

#include "patient_state.h"

#include "pulsa.pb.h"

namespace pulsa::sim {

pulsagrpc::Patient patientMessage(const PatientState& s);
pulsagrpc::PatientEvent eventMessage(const PatientState& s, pulsagrpc::PatientEvent::PatientEventType type);
pulsagrpc::VitalSigns vitalSignsMessage(const PatientState& s, const VitalRecord& v);
pulsagrpc::EcgRecord recordMessage(const PatientState& s, const Recording& r);
// The recording's samples in blocks of one second; a last partial second is a shorter block rather than
// dropped.
std::vector<pulsagrpc::EcgRecordSample> recordSampleMessages(const PatientState& owner, const Recording& r);

}  // namespace pulsa::sim
