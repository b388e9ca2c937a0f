/*
 * Keeps the message variables in one map guarded by one mutex, and each of set, get, find and
 * clear holds that lock for its whole work. expand takes no lock itself: it calls find once for
 * each %name% pair, so the lock is taken and released per name and another thread's set may land
 * between two names of the same text.
 */
#include "capture/MessageVariables.h"

#include "capture/TrapCore.h"
#include "files/AsciiText.h"

#include <algorithm>

namespace hj::capture {

void MessageVariables::set(std::string_view name, std::string value) {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_values[std::string(name)] = std::move(value);
}

std::string MessageVariables::get(std::string_view name) const {
    const std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_values.find(name);
    return it != m_values.end() ? it->second : std::string();
}

bool MessageVariables::find(std::string_view name, std::string& value) const {
    const std::lock_guard<std::mutex> lock(m_lock);
    // The exact look-up goes through the map's transparent comparator and builds no string; the
    // linear case-insensitive scan runs only when it misses, and among names that differ only in
    // case the first in map order wins.
    auto it = m_values.find(name);
    if (it == m_values.end()) {
        it = std::find_if(m_values.begin(), m_values.end(),
                          [&](const auto& entry) { return files::equalsNoCase(entry.first, name); });
    }
    if (it == m_values.end()) {
        return false;
    }
    value = it->second;
    return true;
}

void MessageVariables::clear() {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_values.clear();
}

std::string MessageVariables::expand(std::string_view text) const {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find('%', i);
        if (open == std::string_view::npos) {
            break;
        }
        // An unpaired '%' stops the loop, and the final append copies the rest from i as it
        // stands, so "a%b" comes back as "a%b".
        const std::size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos) {
            break;
        }
        const std::string_view name = text.substr(open + 1, close - open - 1);
        std::string value;
        out.append(text.substr(i, open - i));
        if (find(name, value)) {
            out += value;
        } else {
            // The whole token, both '%' signs included, goes to the environment expansion, so a
            // name neither source knows comes back however that function leaves it.
            out += ExpandEnvironmentVars(text.substr(open, close - open + 1));
        }
        i = close + 1;
    }
    out.append(text.substr(i));
    return out;
}

MessageVariables& messageVariables() {
    // The object is never deleted, so it stays usable while static destructors run at exit.
    static MessageVariables* variables = new MessageVariables;
    return *variables;
}

} // namespace hj::capture
