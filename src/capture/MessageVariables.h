#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace hj::capture {

// The variables of the report's message texts (_ExceptMsg, _BugReport, _MainModuleDesc ...):
// kept in this table, never put into the process environment (setenv is not safe while
// other threads read the environment). Every %name% expansion of the layer
// (ExpandEnvironmentVars, so the customisable texts and the filters' messages) looks here
// before the environment.
// Thread safety: any thread (a lock of its own). Not for fault handlers.
class MessageVariables {
public:
    void set(std::string_view name, std::string value);
    std::string get(std::string_view name) const;
    // The value of `name` (the exact name first, then one that differs only in case);
    // false when the table has no such variable.
    bool find(std::string_view name, std::string& value) const;
    // %name% replaced from this table first, then from the environment.
    std::string expand(std::string_view text) const;
    void clear();

private:
    mutable std::mutex m_lock;
    std::map<std::string, std::string, std::less<>> m_values;
};
MessageVariables& messageVariables();

} // namespace hj::capture
