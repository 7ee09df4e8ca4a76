/*
 * Converts ward state into protobuf messages, one function per message type, without changing that
 * state. Every time goes through the patient's dateText, so all dates sent for one patient are
 * formatted the same way. The event message embeds the full patient message, and a recording's
 * samples refer back to its record by key.
 */
#include "sim_messages.h"

#include <algorithm>

namespace pulsa::sim {

pulsagrpc::Patient patientMessage(const PatientState& s)
{
    pulsagrpc::Patient p;
    p.set_patientid(s.info.id);
    p.set_patientname(s.info.name);
    // Both admittedAt and alarm are dereferenced unchecked, so the caller must pass a patient that
    // has them set.
    p.set_admissiondate(s.dateText(*s.info.admittedAt));
    p.set_species(s.info.species == SimSpecies::Feline ? pulsagrpc::Patient::FELINE : pulsagrpc::Patient::CANINE);
    const AlarmLimits& a = *s.info.alarm;
    auto* m = p.mutable_alarmsetting();
    m->set_onoff(a.onOff);
    m->set_hrlow(a.hrLow);
    m->set_hrhigh(a.hrHigh);
    m->set_rrlow(a.rrLow);
    m->set_rrhigh(a.rrHigh);
    m->set_templow(a.tempLow);
    m->set_temphigh(a.tempHigh);
    return p;
}

pulsagrpc::PatientEvent eventMessage(const PatientState& s, pulsagrpc::PatientEvent::PatientEventType type)
{
    pulsagrpc::PatientEvent event;
    *event.mutable_patient() = patientMessage(s);
    event.set_eventtype(type);
    return event;
}

pulsagrpc::VitalSigns vitalSignsMessage(const PatientState& s, const VitalRecord& v)
{
    pulsagrpc::VitalSigns m;
    m.set_patientid(s.info.id);
    m.set_recordtime(s.dateText(v.time));
    m.set_hr(v.hr);
    m.set_rr(v.rr);
    m.set_temperature(v.temperature);
    return m;
}

pulsagrpc::EcgRecord recordMessage(const PatientState& s, const Recording& r)
{
    pulsagrpc::EcgRecord m;
    m.set_patientid(s.info.id);
    m.set_recordname(r.name);
    m.set_startdate(s.dateText(r.start));
    m.set_isrecording(r.active);
    m.set_key(r.key);
    // A running recording reports the mean so far, cut to a whole number: a sum of 610 over 4
    // values gives 152. Before the first value the stored averageHr is used, which also avoids
    // dividing by zero.
    m.set_averagehr(r.active && r.hrCount > 0 ? static_cast<int>(r.hrSum / r.hrCount) : r.averageHr);
    m.set_samplerate(EcgGenerator::kSampleRate);
    return m;
}

std::vector<pulsagrpc::EcgRecordSample> recordSampleMessages(const PatientState& owner, const Recording& r)
{
    constexpr size_t kBlock = EcgGenerator::kSampleRate;
    std::vector<pulsagrpc::EcgRecordSample> blocks;
    const size_t total = r.samples.size();
    // For 2.5 seconds of samples the blocks get keys 1, 2 and 3 and times start, start + 1 s and
    // start + 2 s, the third ending at total. No samples give an empty vector.
    for (size_t offset = 0, block = 0; offset < total; offset += kBlock, ++block) {
        pulsagrpc::EcgRecordSample& m = blocks.emplace_back();
        m.set_key(static_cast<int>(block) + 1);
        m.set_ecgrecordkey(r.key);
        m.set_recordtime(owner.dateText(r.start + std::chrono::seconds(block)));
        const size_t end = std::min(total, offset + kBlock);
        m.mutable_ecg()->Add(r.samples.begin() + static_cast<std::ptrdiff_t>(offset),
                             r.samples.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return blocks;
}

}  // namespace pulsa::sim
