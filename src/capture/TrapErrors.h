#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace hj::capture {

// The capture layer's own faults (programming errors and system failures inside the
// layer). Further classes of the layer derive from it.
class TrapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The silent abort: stops an operation without a report. The guarded call lets it pass
// unchanged and the internal-fault handler ignores it. Classes are told apart by name
// (see ObjectCheck.h), so a copy of this class in another module counts too.
class TrapAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted."; }
};

inline constexpr const char* kAbortClassName = "hj::capture::TrapAbort";
// Socket failures of the report side are expected and not internal faults.
inline constexpr const char* kSocketErrorClassName = "hj::reports::TrapSocketError";

} // namespace hj::capture
