// Decodes response messages from bytes written out by hand, so the schema's field numbers and types
// are checked against the wire contract rather than against themselves.
#include "client/conversion.h"

#include "pulsa.pb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pulsa {
namespace {

enum WireType { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kFixed32 = 5 };

// Minimal protobuf wire writer.
class Wire {
public:
    Wire& varint(std::uint64_t v)
    {
        while (v >= 0x80) {
            m_bytes.push_back(static_cast<char>((v & 0x7f) | 0x80));
            v >>= 7;
        }
        m_bytes.push_back(static_cast<char>(v));
        return *this;
    }
    Wire& tag(int field, WireType type) { return varint(static_cast<std::uint64_t>(field) << 3 | type); }
    // int32 values are sign-extended to 64 bits on the wire (negative ones take ten bytes).
    Wire& int32Field(int field, std::int32_t v)
    {
        return tag(field, kVarint).varint(static_cast<std::uint64_t>(std::int64_t{v}));
    }
    Wire& bytesField(int field, const std::string& s)
    {
        tag(field, kLengthDelimited).varint(s.size());
        m_bytes += s;
        return *this;
    }
    Wire& doubleField(int field, double d)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        tag(field, kFixed64);
        return raw(bits, 8);
    }
    Wire& fixed32Field(int field, std::uint32_t v) { return tag(field, kFixed32).raw(v, 4); }
    Wire& fixed64Field(int field, std::uint64_t v) { return tag(field, kFixed64).raw(v, 8); }
    Wire& packedInt32(int field, const std::vector<int>& values)
    {
        Wire body;
        for (int v : values)
            body.varint(static_cast<std::uint64_t>(std::int64_t{v}));
        return bytesField(field, body.str());
    }
    Wire& unpackedInt32(int field, const std::vector<int>& values)
    {
        for (int v : values)
            int32Field(field, v);
        return *this;
    }
    const std::string& str() const { return m_bytes; }

private:
    Wire& raw(std::uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            m_bytes.push_back(static_cast<char>(v >> (8 * i)));
        return *this;
    }
    std::string m_bytes;
};

template <typename M>
M decode(const Wire& wire)
{
    M message;
    EXPECT_TRUE(message.ParseFromString(wire.str()));
    return message;
}

std::vector<int> toVector(const google::protobuf::RepeatedField<std::int32_t>& field)
{
    return {field.begin(), field.end()};
}

TEST(WireDecodingTest, EveryResponseFieldHasItsNumberAndType)
{
    const Wire setting = Wire()
                             .int32Field(1, 1)
                             .int32Field(2, 60)
                             .int32Field(3, 180)
                             .int32Field(4, -3)
                             .int32Field(5, 40)
                             .doubleField(6, 37.5)
                             .doubleField(7, 39.25);
    const Wire patient = Wire()
                             .bytesField(1, "p-1")
                             .bytesField(2, "나비")
                             .bytesField(3, "2023-04-05T13:07:09Z")
                             .int32Field(4, 1)
                             .bytesField(5, setting.str());
    const auto p = decode<pulsagrpc::Patient>(patient);
    EXPECT_EQ(p.patientid(), "p-1");
    EXPECT_EQ(p.patientname(), "나비");
    EXPECT_EQ(p.admissiondate(), "2023-04-05T13:07:09Z");
    EXPECT_EQ(p.species(), pulsagrpc::Patient::FELINE);
    EXPECT_TRUE(p.alarmsetting().onoff());
    EXPECT_EQ(p.alarmsetting().hrlow(), 60);
    EXPECT_EQ(p.alarmsetting().hrhigh(), 180);
    EXPECT_EQ(p.alarmsetting().rrlow(), -3);
    EXPECT_EQ(p.alarmsetting().rrhigh(), 40);
    EXPECT_EQ(p.alarmsetting().templow(), 37.5);
    EXPECT_EQ(p.alarmsetting().temphigh(), 39.25);

    const auto event = decode<pulsagrpc::PatientEvent>(Wire().bytesField(1, patient.str()).int32Field(2, 2));
    EXPECT_EQ(event.patient().patientid(), "p-1");
    EXPECT_EQ(event.eventtype(), pulsagrpc::PatientEvent::DISCHARGE);

    const auto vitals = decode<pulsagrpc::VitalSigns>(Wire()
                                                          .bytesField(1, "p-1")
                                                          .bytesField(2, "2023-04-05")
                                                          .int32Field(3, 120)
                                                          .int32Field(4, -2)
                                                          .doubleField(5, 38.5));
    EXPECT_EQ(vitals.patientid(), "p-1");
    EXPECT_EQ(vitals.recordtime(), "2023-04-05");
    EXPECT_EQ(vitals.hr(), 120);
    EXPECT_EQ(vitals.rr(), -2);
    EXPECT_EQ(vitals.temperature(), 38.5);

    const auto parameter =
        decode<pulsagrpc::EcgParameter>(Wire().bytesField(1, "p-1").int32Field(2, -1).int32Field(3, 25));
    EXPECT_EQ(parameter.patientid(), "p-1");
    EXPECT_EQ(parameter.hr(), -1);
    EXPECT_EQ(parameter.rr(), 25);

    const auto state = decode<pulsagrpc::EcgRecordingState>(Wire().bytesField(1, "p-1").int32Field(2, 1));
    EXPECT_EQ(state.patientid(), "p-1");
    EXPECT_TRUE(state.isrecording());

    const auto record = decode<pulsagrpc::EcgRecord>(Wire()
                                                         .bytesField(1, "p-1")
                                                         .bytesField(2, "Rec")
                                                         .bytesField(3, "2023-04-05")
                                                         .int32Field(4, 1)
                                                         .int32Field(5, 42)
                                                         .int32Field(6, 130)
                                                         .int32Field(7, 128));
    EXPECT_EQ(record.patientid(), "p-1");
    EXPECT_EQ(record.recordname(), "Rec");
    EXPECT_EQ(record.startdate(), "2023-04-05");
    EXPECT_TRUE(record.isrecording());
    EXPECT_EQ(record.key(), 42);
    EXPECT_EQ(record.averagehr(), 130);
    EXPECT_EQ(record.samplerate(), 128);

    const auto block = decode<pulsagrpc::EcgRecordSample>(
        Wire().int32Field(1, 9).int32Field(2, 42).bytesField(3, "2023-04-05").packedInt32(4, {1, -2, 3}));
    EXPECT_EQ(block.key(), 9);
    EXPECT_EQ(block.ecgrecordkey(), 42);
    EXPECT_EQ(block.recordtime(), "2023-04-05");
    EXPECT_EQ(toVector(block.ecg()), (std::vector<int>{1, -2, 3}));

    const auto sample = decode<pulsagrpc::EcgSample>(Wire().bytesField(1, "p-1").packedInt32(5, {4, 5}));
    EXPECT_EQ(sample.patientid(), "p-1");
    EXPECT_EQ(toVector(sample.ecg()), (std::vector<int>{4, 5}));
}

TEST(WireDecodingTest, AbsentFieldsAndUnknownEnumNumbersReadAsDefaults)
{
    const Wire patient = Wire().bytesField(1, "p-1").bytesField(3, "2023-04-05").int32Field(4, 7);
    const auto message = decode<pulsagrpc::Patient>(patient);
    EXPECT_FALSE(message.has_alarmsetting());
    const Patient converted = patientFromGprc(message);
    EXPECT_EQ(converted.species, Species::canine);
    EXPECT_EQ(converted.alarmSetting, AlarmSetting{});

    const auto event = decode<pulsagrpc::PatientEvent>(Wire().bytesField(1, patient.str()).int32Field(2, 9));
    EXPECT_EQ(patientEventFromGrpc(event).eventType, PatientEventType::admit);
}

TEST(WireDecodingTest, RepeatedEcgAcceptsPackedAndUnpacked)
{
    const std::vector<int> values{0, 1, -1, 127, 128, -300, 2147483647, -2147483647 - 1};
    const std::vector<int> head(values.begin(), values.begin() + 3);
    const std::vector<int> tail(values.begin() + 3, values.end());

    const auto packed = decode<pulsagrpc::EcgSample>(Wire().bytesField(1, "p").packedInt32(5, values));
    const auto unpacked = decode<pulsagrpc::EcgSample>(Wire().bytesField(1, "p").unpackedInt32(5, values));
    // Both encodings may even alternate within one message.
    const auto mixed = decode<pulsagrpc::EcgSample>(Wire().packedInt32(5, head).unpackedInt32(5, tail));
    EXPECT_EQ(toVector(packed.ecg()), values);
    EXPECT_EQ(toVector(unpacked.ecg()), values);
    EXPECT_EQ(toVector(mixed.ecg()), values);

    const Wire blockHead = Wire().int32Field(2, 42).bytesField(3, "2023-04-05T13:07:09Z");
    for (const Wire& block : {Wire(blockHead).packedInt32(4, values), Wire(blockHead).unpackedInt32(4, values)})
        EXPECT_EQ(ecgRecordSampleFromGrpc(decode<pulsagrpc::EcgRecordSample>(block)).ecg, values);

    const EcgSample empty = ecgRecordSampleFromGrpc(decode<pulsagrpc::EcgRecordSample>(blockHead));
    EXPECT_TRUE(empty.ecg.empty());
    EXPECT_EQ(empty.ecgRecordKey, 42);
}

TEST(WireDecodingTest, UnknownFieldsAreSkipped)
{
    auto withUnknowns = [](Wire w) {
        return w.int32Field(99, 12345)
            .bytesField(100, std::string("\x08\x01junk", 6))
            .fixed32Field(101, 0xdeadbeef)
            .fixed64Field(102, 0x0123456789abcdefULL)
            .int32Field(536870911, -1);  // the highest field number
    };
    const auto patient = decode<pulsagrpc::Patient>(
        withUnknowns(Wire().bytesField(1, "p-1")).bytesField(3, "2023-04-05").int32Field(4, 1));
    EXPECT_EQ(patient.patientid(), "p-1");
    EXPECT_EQ(patient.species(), pulsagrpc::Patient::FELINE);
    EXPECT_EQ(patientFromGprc(patient).patientId, "p-1");

    // The unused numbers 2 to 4 of EcgSample are skipped like any other.
    const auto sample = decode<pulsagrpc::EcgSample>(
        withUnknowns(Wire().int32Field(2, 5).bytesField(3, "x").fixed32Field(4, 1)).packedInt32(5, {7, 8}));
    EXPECT_EQ(toVector(sample.ecg()), (std::vector<int>{7, 8}));

    const auto parameter = decode<pulsagrpc::EcgParameter>(withUnknowns(Wire()).int32Field(2, 88));
    EXPECT_EQ(ecgParameterFromGrpc(parameter).hr, 88);
}

TEST(WireDecodingTest, MalformedBytesAreRejected)
{
    const std::string cases[] = {
        std::string("\x0a\x05p-1", 5),       // length runs past the end
        std::string("\x10\xff\xff", 3),      // unterminated varint
        std::string("\x00", 1),              // field number 0
        std::string("\x2a\x03\x01\x02", 4),  // packed ecg cut short
        std::string("\x0f", 1),              // wire type 7 does not exist
    };
    for (const std::string& bytes : cases) {
        pulsagrpc::EcgSample message;
        EXPECT_FALSE(message.ParseFromString(bytes)) << testing::PrintToString(bytes);
    }
}

}  // namespace
}  // namespace pulsa
