/*
 * Translates methods and status codes to and from their names by scanning two constant tables, and
 * supplies alarm limits by species. A failed lookup doesn't throw: an unknown name gives nullopt,
 * an unlisted method an empty view and an unlisted code a fallback name.
 */
#include "sim_types.h"

#include <array>
#include <utility>

namespace pulsa::sim {

namespace {

// The size is written out, so a new method needs a row and a larger count. A count above the
// number of rows would leave entries of GetPatients with an empty name, which methodFromName("")
// would then match.
constexpr std::array<std::pair<SimMethod, std::string_view>, 10> kMethods{{
    {SimMethod::GetPatients, "GetPatients"},
    {SimMethod::GetEcgParameterStream, "GetEcgParameterStream"},
    {SimMethod::GetEcgSampleStream, "GetEcgSampleStream"},
    {SimMethod::GetPatientEventStream, "GetPatientEventStream"},
    {SimMethod::GetVitalSignsList, "GetVitalSignsList"},
    {SimMethod::GetEcgRecordingStateStream, "GetEcgRecordingStateStream"},
    {SimMethod::GetEcgRecordList, "GetEcgRecordList"},
    {SimMethod::GetEcgRecordSampleList, "GetEcgRecordSampleList"},
    {SimMethod::StartEcgRecording, "StartEcgRecording"},
    {SimMethod::StopEcgRecording, "StopEcgRecording"},
}};

constexpr std::array<std::pair<grpc::StatusCode, std::string_view>, 17> kCodes{{
    {grpc::StatusCode::OK, "OK"},
    {grpc::StatusCode::CANCELLED, "CANCELLED"},
    {grpc::StatusCode::UNKNOWN, "UNKNOWN"},
    {grpc::StatusCode::INVALID_ARGUMENT, "INVALID_ARGUMENT"},
    {grpc::StatusCode::DEADLINE_EXCEEDED, "DEADLINE_EXCEEDED"},
    {grpc::StatusCode::NOT_FOUND, "NOT_FOUND"},
    {grpc::StatusCode::ALREADY_EXISTS, "ALREADY_EXISTS"},
    {grpc::StatusCode::PERMISSION_DENIED, "PERMISSION_DENIED"},
    {grpc::StatusCode::RESOURCE_EXHAUSTED, "RESOURCE_EXHAUSTED"},
    {grpc::StatusCode::FAILED_PRECONDITION, "FAILED_PRECONDITION"},
    {grpc::StatusCode::ABORTED, "ABORTED"},
    {grpc::StatusCode::OUT_OF_RANGE, "OUT_OF_RANGE"},
    {grpc::StatusCode::UNIMPLEMENTED, "UNIMPLEMENTED"},
    {grpc::StatusCode::INTERNAL, "INTERNAL"},
    {grpc::StatusCode::UNAVAILABLE, "UNAVAILABLE"},
    {grpc::StatusCode::DATA_LOSS, "DATA_LOSS"},
    {grpc::StatusCode::UNAUTHENTICATED, "UNAUTHENTICATED"},
}};

}  // namespace

AlarmLimits defaultLimits(SimSpecies species)
{
    // Values follow the field order of AlarmLimits: on/off, then low and high for hr, rr and
    // temperature, so a cat's hr range is 120 to 220.
    if (species == SimSpecies::Feline)
        return AlarmLimits{true, 120, 220, 16, 40, 37.8, 39.7};
    return AlarmLimits{true, 60, 160, 10, 40, 37.5, 39.5};
}

std::string_view methodName(SimMethod method)
{
    for (const auto& [m, name] : kMethods)
        if (m == method)
            return name;
    return {};
}

std::optional<SimMethod> methodFromName(std::string_view name)
{
    for (const auto& [m, n] : kMethods)
        if (n == name)
            return m;
    return std::nullopt;
}

std::optional<grpc::StatusCode> statusCodeFromName(std::string_view name)
{
    // The comparison is exact, so "unavailable" finds nothing. OK is numerically 0 but still makes
    // a filled optional.
    for (const auto& [code, n] : kCodes)
        if (n == name)
            return code;
    return std::nullopt;
}

std::string_view statusCodeName(grpc::StatusCode code)
{
    for (const auto& [c, n] : kCodes)
        if (c == code)
            return n;
    // A number outside the table reads the same as a real UNKNOWN, so converting the text back
    // loses it.
    return "UNKNOWN";
}

}  // namespace pulsa::sim
