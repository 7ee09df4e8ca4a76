#pragma once
// The client configuration registered in the ServiceRegistry at start. Where none is registered,
// monitor units behave as if canGenerateAlarm were false.

namespace pulsa {

struct PulsaClientConfiguration {
    // True: every alarm condition a server-fed monitor unit detects becomes a logged, rung alarm.
    // False: a detected condition only marks the unit's problems.
    bool canGenerateAlarm = false;
};

}  // namespace pulsa
