#pragma once

#include "capture/Dispatcher.h"

#include <string>

namespace hj::test {

// For a child that faults and whose report a test reads the names of: the setting of the
// environment that gives its handling the time an instrumented build needs to read them on
// a machine that other work keeps busy. The program's own bound stays as it is.
inline std::string handlingTimeForNames() {
    return std::string(hj::capture::kFatalLimitVariable) + "=100000";
}

} // namespace hj::test
