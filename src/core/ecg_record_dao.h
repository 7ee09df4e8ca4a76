#pragma once
// Access to a patient's ECG recordings, independent of where they are stored; the client registry
// implements it over the server connections.

#include "future.h"
#include "models.h"
#include "patient_key.h"

#include <string>
#include <vector>

namespace pulsa {

class EcgRecordDao {
public:
    virtual ~EcgRecordDao() = default;

    // The patient's recordings in the order the source returns them (newest key first), each with
    // patientId and patient filled in.
    virtual Future<std::vector<EcgRecord>> findByPatientIdOrderByKeyDesc(const PatientKey& patient) = 0;
    // The sample blocks of one recording of the patient.
    virtual Future<std::vector<EcgSample>> findEcgSamplesByEcgRecordKey(const PatientKey& patient, int key) = 0;
    // Removes a recording; implementations that cannot remove fail with a not-implemented error.
    virtual Future<void> removeEcgRecord(const EcgRecord& record) = 0;
};

}  // namespace pulsa
