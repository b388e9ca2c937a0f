#pragma once

#include <string>

namespace hj::test {

// Runs a shell command line (fixed texts of the test, never outside input) and returns
// what it wrote to its standard output; empty when it could not be started.
std::string runCommand(const std::string& command);

} // namespace hj::test
