#pragma once

// The call stacks of a stored report as tests read them: the rows of one thread group of
// its call-stack table, and the source files whose frames no report shows (the capture and
// report layers', and the program's glue that puts them into its event loop).
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace hj::test {

// The cells of each call-stack row (address, module, unit, class, procedure, line) of the
// thread group whose header starts with `header` ("Exception Thread", "Calling Thread").
inline std::vector<std::vector<std::string>> reportStackRows(const std::string& text,
                                                             const std::string& header) {
    std::vector<std::vector<std::string>> rows;
    const std::size_t start = text.find("|" + header);
    if (start == std::string::npos) {
        return rows;
    }
    std::istringstream lines(text.substr(text.find('\n', start) + 1));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.size() < 2 || line.front() != '|') {
            break;
        }
        std::vector<std::string> cells;
        std::size_t at = 1;
        for (std::size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1) {
            std::string cell = line.substr(at, bar - at);
            cell.erase(cell.find_last_not_of(' ') + 1);
            cells.push_back(cell);
        }
        if (cells.size() < 6) {
            break; // the next thread's header, or the gap between threads
        }
        rows.push_back(cells);
    }
    return rows;
}

#ifdef HJ_SOURCE_DIR
// The base names of the source files of the capture and report layers and of the program's
// glue that puts them into its event loop (src/app/Capture*).
inline std::set<std::string> layerSourceFileNames() {
    namespace fs = std::filesystem;
    std::set<std::string> names;
    for (const char* folder : {"src/capture", "src/reports", "src/app"}) {
        for (const auto& e : fs::recursive_directory_iterator(fs::path(HJ_SOURCE_DIR) / folder)) {
            const std::string name = e.path().filename().string();
            if (e.is_regular_file() && (std::string(folder) != "src/app" || name.rfind("Capture", 0) == 0)) {
                names.insert(name);
            }
        }
    }
    return names;
}
#endif

} // namespace hj::test
