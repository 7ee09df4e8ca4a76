#pragma once
// Who a patient is: the server that admitted it and the identifier that server gave it. Servers number
// their patients independently, so two of them may both have a "P001"; a patient identifier alone
// names no one.

#include <compare>
#include <string>

namespace pulsa {

struct PatientKey {
    // The server's key: its address as canonical "host:port" text ("[::1]:50051" for IPv6).
    std::string serverKey;
    std::string patientId;

    auto operator<=>(const PatientKey&) const = default;

    // "P001 on 10.0.0.5:50051", for messages.
    std::string toString() const { return patientId + " on " + serverKey; }
};

}  // namespace pulsa
