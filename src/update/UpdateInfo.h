#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The update information file and the decision it leads to. Plain C++ over bytes, so
// that a fuzz target can call every function here.
namespace hj::update {

// The information file is refused above this size.
inline constexpr std::size_t kMaxInfoBytes = 64 * 1024;

// A program version "a.b.c.d": one to four decimal parts of at most nine digits; missing
// parts count as 0 ("1.2" == "1.2.0.0").
struct ProgramVersion {
    std::array<std::uint32_t, 4> parts{};

    static std::optional<ProgramVersion> parse(std::string_view text);
    std::string text() const; // always four parts
    auto operator<=>(const ProgramVersion&) const = default;
};

using Ed25519Signature = std::array<std::uint8_t, 64>;

// What the information file announces about the newest program file.
struct UpdateInfo {
    std::string md5; // 32 lower-case hex digits (the file may give upper case)
    ProgramVersion version;
    // "VersionSignature": over signedPrefix(version) followed by the program file's bytes,
    // so that a version cannot be given to another release's file.
    Ed25519Signature signature{};
};

// What the signature covers before the program file's bytes:
// "Brevanta-update\nVersion=a.b.c.d\n" (always four parts, as text() writes them).
// tools/update/make-update-info.sh signs the same.
std::string signedPrefix(const ProgramVersion& version);

struct UpdateInfoResult {
    std::optional<UpdateInfo> info;
    std::string error; // UTF-8, in the program's words, when info is empty
};

// Parses name=value lines (LF or CRLF; names compare case-insensitively, names and
// values are trimmed, the first line of a name wins; other lines are ignored). Requires
// "MD5String" (32 hex digits), "Version" (as above) and "VersionSignature" (128 hex
// digits). A file with only "Signature" (over the program file alone, as information
// made for earlier versions carries it) is refused with a message asking the publisher to
// sign it again: its version is nobody's word. Refuses an empty file, one over
// kMaxInfoBytes, and bytes that are not text (NUL or other control characters besides
// tab, CR and LF).
UpdateInfoResult parseUpdateInfo(std::string_view bytes);

enum class UpdateVerdict {
    NoInfo,   // the reply is not a usable information file
    NotNewer, // the running program is the announced one, or newer
    Offer,    // a newer version is announced
};

struct UpdateDecision {
    UpdateVerdict verdict = UpdateVerdict::NoInfo;
    std::optional<UpdateInfo> info;
    std::string detail; // why there is no information (UTF-8)
};

// The check of a reply against the running program: no offer when the announced digest
// equals the running program's (compared without regard to case) or when the announced
// version is not newer than the running one. An unreadable running version counts as
// older than every announced one.
UpdateDecision decideUpdate(std::string_view reply, std::string_view runningMd5Hex,
                            std::string_view runningVersion);

// Hexadecimal digits (either case) into bytes; false unless the text is exactly
// 2 * size digits.
bool decodeHex(std::string_view hex, std::uint8_t* out, std::size_t size);

} // namespace hj::update
