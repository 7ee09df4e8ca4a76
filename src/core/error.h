#pragma once
// Typed failures carried by asynchronous results.

#include <exception>
#include <string>

namespace pulsa {

struct Error {
    enum class Kind {
        Grpc,             // code = gRPC status code
        Format,           // a date-time text that names no valid time
        FileSystem,       // message = the operating system's message
        NotImplemented,   // an operation this implementation does not offer
        NotFound,         // a looked-up object does not exist
        InvalidArgument,  // a caller passed a value the operation rejects
        Abandoned,        // the operation's promise was destroyed before it settled
        Other,
    };
    Kind kind = Kind::Other;
    int code = 0;
    std::string message;

    static Error grpc(int status, std::string message) { return {Kind::Grpc, status, std::move(message)}; }
    static Error format(std::string message) { return {Kind::Format, 0, std::move(message)}; }
    static Error fileSystem(std::string message, int errnum = 0)
    {
        return {Kind::FileSystem, errnum, std::move(message)};
    }
    static Error notImplemented(std::string message) { return {Kind::NotImplemented, 0, std::move(message)}; }
    static Error notFound(std::string message) { return {Kind::NotFound, 0, std::move(message)}; }
    static Error invalidArgument(std::string message) { return {Kind::InvalidArgument, 0, std::move(message)}; }
    static Error abandoned(std::string message) { return {Kind::Abandoned, 0, std::move(message)}; }
    static Error other(std::string message) { return {Kind::Other, 0, std::move(message)}; }

    bool isGrpc(int status) const { return kind == Kind::Grpc && code == status; }
    std::string toString() const;
};

// Exception form of Error, thrown by co_await on a failed Future and by synchronous operations
// that reject their input (e.g. the date-time parser).
class PulsaException : public std::exception {
public:
    explicit PulsaException(Error error) : m_error(std::move(error)), m_what(m_error.toString()) {}
    const Error& error() const noexcept { return m_error; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    Error m_error;
    std::string m_what;
};

}  // namespace pulsa
