#include "error.h"

namespace pulsa {

std::string Error::toString() const
{
    switch (kind) {
        case Kind::Grpc:
            return "gRPC error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
        case Kind::Format:
            return "FormatException: " + message;
        case Kind::FileSystem:
            return "FileSystemException: " + message;
        case Kind::NotImplemented:
            return "UnimplementedError: " + message;
        case Kind::NotFound:
            return "NotFound: " + message;
        case Kind::InvalidArgument:
            return "InvalidArgument: " + message;
        case Kind::Abandoned:
            return "Abandoned: " + message;
        case Kind::Other:
            break;
    }
    return message;
}

}  // namespace pulsa
