#pragma once

#include "update/UpdateInfo.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hj::update {

// A program file larger than this is not taken.
inline constexpr std::int64_t kMaxProgramBytes = 256LL * 1024 * 1024;

using Ed25519PublicKey = std::array<std::uint8_t, 32>;

// 64 hexadecimal digits (either case); nullopt for anything else, the empty text included.
std::optional<Ed25519PublicKey> parsePublicKey(std::string_view hex);

// The key that signs the program's updates, fixed when the program is built
// (HJ_UPDATE_PUBLIC_KEY); empty when the build has none.
std::string_view buildPublicKeyHex();

struct DownloadCheck {
    bool ok = false;
    std::string error; // UTF-8, in the program's words
};

// Checks a downloaded program file against its information: the MD5 digest (without
// regard to case), the Ed25519 signature under `key` over the announced version and the
// file's bytes (signedPrefix), and that this signed version is newer than
// `runningVersion` (an unreadable running version counts as older than any). An
// unreadable, empty or oversized file fails.
// Thread safety: reentrant.
DownloadCheck checkDownload(const std::string& path, const UpdateInfo& info, const Ed25519PublicKey& key,
                            std::string_view runningVersion);

} // namespace hj::update
