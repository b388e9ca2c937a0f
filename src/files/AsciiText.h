#pragma once

#include <string_view>

namespace hj::files {

// Compares two texts with ASCII letters folded to one case (names of INI keys, classes,
// environment variables); other bytes compare as they are. Allocation-free and
// async-signal-safe.
constexpr bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

} // namespace hj::files
