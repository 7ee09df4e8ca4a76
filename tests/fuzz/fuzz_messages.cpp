// Decodes the input as every response message of the server and runs each decoded message through
// its conversion. Decoding may reject the bytes and a conversion may fail with a format error;
// anything else (a crash, another error, a converted value that differs from the message) is a bug.
#include "client/conversion.h"
#include "core/error.h"

#include "pulsa.pb.h"

#include <google/protobuf/stubs/logging.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void fail(const char* why)
{
    std::fprintf(stderr, "message conversion fault: %s\n", why);
    std::abort();
}

void check(bool ok, const char* why)
{
    if (!ok)
        fail(why);
}

template <typename Message, typename Convert>
void decodeAndConvert(const std::uint8_t* data, std::size_t size, Convert convert)
{
    Message message;
    if (!message.ParseFromArray(data, static_cast<int>(size)))
        return;
    try {
        convert(message);
    } catch (const pulsa::PulsaException& e) {
        check(e.error().kind == pulsa::Error::Kind::Format, "conversion failed with a non-format error");
    }
}

bool sameEcg(const google::protobuf::RepeatedField<std::int32_t>& wire, const std::vector<int>& domain)
{
    return std::equal(wire.begin(), wire.end(), domain.begin(), domain.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace pulsa;
    // Rejected inputs (e.g. text fields that are not UTF-8) would otherwise flood the log.
    static const bool silenced = (google::protobuf::SetLogHandler(nullptr), true);
    (void)silenced;
    decodeAndConvert<pulsagrpc::Patient>(data, size, [](const pulsagrpc::Patient& m) {
        const Patient p = patientFromGprc(m);
        check(p.patientId == m.patientid() && p.patientName == m.patientname(), "patient texts");
        check(p.species == (m.species() == pulsagrpc::Patient::FELINE ? Species::feline : Species::canine), "species");
        check(p.alarmSetting.hrHigh == m.alarmsetting().hrhigh(), "patient alarm setting");
    });
    decodeAndConvert<pulsagrpc::AlarmSetting>(data, size, [](const pulsagrpc::AlarmSetting& m) {
        const AlarmSetting s = alarmSettingFromGrpc(m);
        check(s == AlarmSetting{m.onoff(), m.hrlow(), m.hrhigh(), m.rrlow(), m.rrhigh()}, "alarm setting");
    });
    decodeAndConvert<pulsagrpc::VitalSigns>(data, size, [](const pulsagrpc::VitalSigns& m) {
        const VitalSigns v = vitalSignsFromGrpc(m);
        check(!v.key && v.hr == m.hr() && v.rr == m.rr() && v.patientId == m.patientid(), "vital signs");
    });
    decodeAndConvert<pulsagrpc::PatientEvent>(data, size, [](const pulsagrpc::PatientEvent& m) {
        const PatientEvent e = patientEventFromGrpc(m);
        check(e.patient.patientId == m.patient().patientid(), "event patient");
    });
    decodeAndConvert<pulsagrpc::EcgRecord>(data, size, [](const pulsagrpc::EcgRecord& m) {
        const EcgRecord r = ecgRecordFromGrpc(m);
        check(r.key == m.key() && r.sampleRate == m.samplerate() && !r.patient, "ecg record");
    });
    decodeAndConvert<pulsagrpc::EcgRecordSample>(data, size, [](const pulsagrpc::EcgRecordSample& m) {
        const EcgSample s = ecgRecordSampleFromGrpc(m);
        check(!s.key && s.ecgRecordKey == m.ecgrecordkey() && sameEcg(m.ecg(), s.ecg), "ecg record sample");
    });
    decodeAndConvert<pulsagrpc::EcgParameter>(data, size, [](const pulsagrpc::EcgParameter& m) {
        const EcgSampleData d = ecgParameterFromGrpc(m);
        check(d.hr == m.hr() && d.rr == m.rr() && d.ecg.empty(), "ecg parameter");
    });
    // Live samples and recording states are passed on as decoded; decoding alone is exercised.
    decodeAndConvert<pulsagrpc::EcgSample>(data, size, [](const pulsagrpc::EcgSample&) {});
    decodeAndConvert<pulsagrpc::EcgRecordingState>(data, size, [](const pulsagrpc::EcgRecordingState&) {});
    return 0;
}
