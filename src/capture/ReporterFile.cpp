#include "capture/ReporterStart.h"

namespace hj::capture {

std::size_t readReporterFile(const std::string& text,
                             const std::function<bool(std::string_view key, std::string_view value)>& field) {
    static constexpr std::string_view kMark = "[report]\n";
    const std::size_t body = text.starts_with(kMark) ? 0 : text.find("\n[report]\n");
    if (body == std::string::npos) {
        return std::string::npos;
    }
    std::size_t at = 0;
    while (at < body) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos || end > body) {
            end = body;
        }
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        const std::size_t eq = line.find('=');
        if (eq != std::string_view::npos && !field(line.substr(0, eq), line.substr(eq + 1))) {
            return std::string::npos;
        }
    }
    return body == 0 ? kMark.size() : body + 1 + kMark.size();
}

} // namespace hj::capture
