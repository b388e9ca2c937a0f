#pragma once

#include <chrono>
#include <string>

namespace hj::reports {

inline constexpr int kKeptZipLimit = 10;

// Keeps the report zip of a delivery that failed: moves `zipPath` into `folder` (made
// when missing, private to the user) as "BugReport-YYYYMMDD-HHMMSS-mmm.zip" of `now` (with
// "-2", "-3" ... when that name is taken), then deletes the oldest kept zips until at most
// `keep` remain. Only files named like that are counted and deleted: no other file of the
// folder is touched. False with a message when the zip cannot be kept.
// Thread safety: one delivery at a time. Not for fault handlers.
bool KeepRecentZips(const std::string& zipPath, const std::string& folder,
                    std::chrono::system_clock::time_point now, int keep = kKeptZipLimit,
                    std::string* error = nullptr);

} // namespace hj::reports
