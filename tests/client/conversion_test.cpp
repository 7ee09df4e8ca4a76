#include "client/conversion.h"
#include "core/date_time_parser.h"
#include "core/error.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace pulsa {
namespace {

pulsagrpc::Patient makePatient()
{
    pulsagrpc::Patient p;
    p.set_patientid("p-17");
    p.set_patientname("Choco");
    p.set_admissiondate("2023-04-05T13:07:09Z");
    p.set_species(pulsagrpc::Patient::FELINE);
    auto* s = p.mutable_alarmsetting();
    s->set_onoff(true);
    s->set_hrlow(60);
    s->set_hrhigh(180);
    s->set_rrlow(-5);
    s->set_rrhigh(40);
    s->set_templow(37.5);
    s->set_temphigh(39.5);
    return p;
}

void expectFormatError(const std::function<void()>& convert)
{
    try {
        convert();
        ADD_FAILURE() << "converted an unreadable date-time";
    } catch (const PulsaException& e) {
        EXPECT_EQ(e.error().kind, Error::Kind::Format);
    }
}

TEST(ConversionTest, PatientCarriesEveryField)
{
    const Patient patient = patientFromGprc(makePatient());
    EXPECT_EQ(patient.patientId, "p-17");
    EXPECT_EQ(patient.patientName, "Choco");
    EXPECT_EQ(patient.admissionDate, parseDateTime("2023-04-05T13:07:09Z"));
    EXPECT_TRUE(patient.admissionDate.isUtc());
    EXPECT_EQ(patient.species, Species::feline);
    EXPECT_EQ(patient.alarmSetting, (AlarmSetting{true, 60, 180, -5, 40}));
}

TEST(ConversionTest, PatientDefaultsAndUnknownSpecies)
{
    pulsagrpc::Patient message;
    message.set_admissiondate("2023-04-05");
    Patient patient = patientFromGprc(message);
    EXPECT_EQ(patient.species, Species::canine);
    EXPECT_EQ(patient.alarmSetting, AlarmSetting{});
    EXPECT_FALSE(patient.admissionDate.isUtc());

    message.set_species(static_cast<pulsagrpc::Patient::Species>(7));
    EXPECT_EQ(patientFromGprc(message).species, Species::canine);
}

TEST(ConversionTest, EventTypesIncludingUnknownNumbers)
{
    const std::pair<int, PatientEventType> cases[] = {
        {pulsagrpc::PatientEvent::ADMIT, PatientEventType::admit},
        {pulsagrpc::PatientEvent::UPDATE, PatientEventType::udpate},
        {pulsagrpc::PatientEvent::DISCHARGE, PatientEventType::discharge},
        {9, PatientEventType::admit},
        {-1, PatientEventType::admit},
    };
    for (const auto& [number, expected] : cases) {
        pulsagrpc::PatientEvent message;
        *message.mutable_patient() = makePatient();
        message.set_eventtype(static_cast<pulsagrpc::PatientEvent::PatientEventType>(number));
        const PatientEvent event = patientEventFromGrpc(message);
        EXPECT_EQ(event.eventType, expected) << number;
        EXPECT_EQ(event.patient.patientId, "p-17");
    }
}

TEST(ConversionTest, VitalSignsLeaveKeyEmptyAndPassNegativeRates)
{
    pulsagrpc::VitalSigns message;
    message.set_patientid("p-17");
    message.set_recordtime("2023-04-05 13:07:09");
    message.set_hr(-2);
    message.set_rr(22);
    message.set_temperature(38.2);
    const VitalSigns v = vitalSignsFromGrpc(message);
    EXPECT_FALSE(v.key.has_value());
    EXPECT_EQ(v.patientId, "p-17");
    EXPECT_EQ(v.hr, -2);
    EXPECT_EQ(v.rr, 22);
    EXPECT_EQ(v.recordTime, DateTime::fromLocalFields({2023, 4, 5, 13, 7, 9, 0}));
}

TEST(ConversionTest, EcgRecordAndItsSamples)
{
    pulsagrpc::EcgRecord record;
    record.set_patientid("p-17");
    record.set_recordname("Rec 1");
    record.set_startdate("2023-04-05T13:07:09+09:00");
    record.set_isrecording(true);
    record.set_key(42);
    record.set_averagehr(123);
    record.set_samplerate(128);
    const EcgRecord r = ecgRecordFromGrpc(record);
    EXPECT_EQ(r.key, 42);
    EXPECT_EQ(r.patientId, "p-17");
    EXPECT_EQ(r.recordName, "Rec 1");
    EXPECT_EQ(r.startDate, parseDateTime("2023-04-05T04:07:09Z"));
    EXPECT_TRUE(r.isRecording);
    EXPECT_EQ(r.averageHr, 123);
    EXPECT_EQ(r.sampleRate, 128);
    EXPECT_FALSE(r.patient.has_value());

    pulsagrpc::EcgRecordSample sample;
    sample.set_key(7);
    sample.set_ecgrecordkey(42);
    sample.set_recordtime("2023-04-05T13:07:10Z");
    for (int v : {5, -300, 1200, 0})
        sample.add_ecg(v);
    const EcgSample s = ecgRecordSampleFromGrpc(sample);
    EXPECT_FALSE(s.key.has_value());
    EXPECT_EQ(s.ecgRecordKey, 42);
    EXPECT_EQ(s.recordTime, parseDateTime("2023-04-05T13:07:10Z"));
    EXPECT_EQ(s.ecg, (std::vector<int>{5, -300, 1200, 0}));
}

TEST(ConversionTest, EcgParameterGivesRatesAndEmptyEcg)
{
    pulsagrpc::EcgParameter message;
    message.set_patientid("p-17");
    message.set_hr(-1);
    message.set_rr(18);
    const EcgSampleData data = ecgParameterFromGrpc(message);
    EXPECT_EQ(data.hr, -1);
    EXPECT_EQ(data.rr, 18);
    EXPECT_TRUE(data.ecg.empty());

    const EcgSampleData empty = ecgParameterFromGrpc({});
    EXPECT_EQ(empty.hr, 0);
    EXPECT_EQ(empty.rr, 0);
}

TEST(ConversionTest, UnreadableDateTimeFailsWithFormatError)
{
    pulsagrpc::Patient patient = makePatient();
    patient.set_admissiondate("05/04/2023");
    expectFormatError([&] { patientFromGprc(patient); });

    // An event without a patient converts from the default patient, whose empty date fails.
    pulsagrpc::PatientEvent event;
    event.set_eventtype(pulsagrpc::PatientEvent::DISCHARGE);
    expectFormatError([&] { patientEventFromGrpc(event); });

    pulsagrpc::VitalSigns vitals;
    vitals.set_recordtime("2023-02-30");
    expectFormatError([&] { vitalSignsFromGrpc(vitals); });
    expectFormatError([&] { ecgRecordFromGrpc({}); });
    expectFormatError([&] { ecgRecordSampleFromGrpc({}); });
}

}  // namespace
}  // namespace pulsa
