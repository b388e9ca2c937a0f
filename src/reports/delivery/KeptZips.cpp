/*
 * Moves a failed delivery's zip into a folder of kept reports and prunes the oldest ones.
 * stampName makes the time-stamped name. KeepRecentZips takes the first free numbered variant of
 * that name and moves the file there. It then lists every file matching the name pattern and
 * removes entries from the front of the sorted list.
 */
#include "reports/delivery/KeptZips.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <regex>
#include <tuple>
#include <vector>

namespace hj::reports {

namespace fs = std::filesystem;

namespace {

std::string stampName(std::chrono::system_clock::time_point now, int number) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "BugReport-%04d%02d%02d-%02d%02d%02d-%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    std::string name = text;
    // Number 1 adds no suffix; number 3 adds "-3" before ".zip".
    if (number > 1) {
        name += "-" + std::to_string(number);
    }
    return name + ".zip";
}

} // namespace

bool KeepRecentZips(const std::string& zipPath, const std::string& folder,
                    std::chrono::system_clock::time_point now, int keep, std::string* error) {
    auto failed = [&](const std::string& message) {
        if (error != nullptr) {
            *error = message;
        }
        return false;
    };
    std::error_code code;
    fs::create_directories(folder, code);
    if (code) {
        return failed("Cannot make the folder \"" + folder + "\": " + code.message());
    }
    // Owner-only access (0700); a failure here is ignored.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, code);

    fs::path target;
    for (int number = 1;; ++number) {
        target = fs::path(folder) / stampName(now, number);
        if (!fs::exists(target, code)) {
            break;
        }
    }
    fs::rename(zipPath, target, code);
    if (code) {
        // Another file system: copy, then remove the original.
        std::error_code copyCode;
        // copy_file does not overwrite, so a target that appears in the meantime makes the copy
        // fail; a failed removal of the original is not reported.
        fs::copy_file(zipPath, target, copyCode);
        if (copyCode) {
            return failed("Cannot keep the report \"" + zipPath + "\": " + copyCode.message());
        }
        fs::remove(zipPath, code);
    }

    // Names sort by time: the first ones are the oldest.
    static const std::regex kKept(R"((BugReport-\d{8}-\d{6}-\d{3})(?:-(\d{1,6}))?\.zip)");
    std::vector<std::tuple<std::string, int, fs::path>> kept;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, code)) {
        const std::string name = entry.path().filename().string();
        std::smatch match;
        if (entry.is_regular_file(code) && std::regex_match(name, match, kKept)) {
            // A missing suffix counts as 1, so the unnumbered name sorts before its "-2" twin; the
            // number compares as an integer, so "-10" comes after "-9".
            const int number = match[2].matched ? std::atoi(match[2].str().c_str()) : 1;
            kept.emplace_back(match[1].str(), number, entry.path());
        }
    }
    std::sort(kept.begin(), kept.end());
    // A keep below zero counts as 0. Example: with 12 matching files and keep 10, the first two
    // are removed. The zip just moved is among those counted.
    for (std::size_t i = 0; i + static_cast<std::size_t>(std::max(keep, 0)) < kept.size(); ++i) {
        fs::remove(std::get<2>(kept[i]), code);
    }
    return true;
}

} // namespace hj::reports
