/*
 * Runs a shell line through popen and gathers everything it writes to standard output into one
 * string.
 */
#include "support/RunCommand.h"

#include <array>
#include <cstdio>

namespace hj::test {

std::string runCommand(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    std::array<char, 65536> buffer;
    std::size_t n;
    // Reads in 64 KiB chunks until fread returns 0, at end of output or on a read error.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        output.append(buffer.data(), n);
    }
    ::pclose(pipe);
    return output;
}

} // namespace hj::test
