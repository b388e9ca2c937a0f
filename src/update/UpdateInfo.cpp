/*
 * Parses and judges the plain-text update information with small helpers that look only at ASCII.
 * parseUpdateInfo first screens the bytes as a whole for size, blankness and control characters.
 * It then looks each required name up with valueOf and validates it with decodeHex or
 * ProgramVersion::parse. decideUpdate passes a server reply through parseUpdateInfo and compares
 * the result with the running program's digest and version.
 */
#include "update/UpdateInfo.h"

#include <algorithm>

namespace hj::update {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Lowers ASCII letters only; other bytes pass unchanged, so non-ASCII names compare exactly.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trimmed(std::string_view s) {
    // CR counts as blank, so the CR of a CRLF line end is removed with the other trailing blanks.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool isText(std::string_view bytes) {
    return std::none_of(bytes.begin(), bytes.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Tab, CR and LF are the only control characters allowed; DEL (0x7f) is refused too.
        return (u < 0x20 && u != '\t' && u != '\r' && u != '\n') || u == 0x7f;
    });
}

// Value of the first line whose name is `name`; nullopt when no line has it.
std::optional<std::string_view> valueOf(std::string_view text, std::string_view name) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a trailing LF is still examined before the text runs out.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const auto eq = line.find('=');
        // Lines without '=' are skipped. A value may itself contain '=', because only the first
        // one splits the line.
        if (eq != std::string_view::npos && sameName(trimmed(line.substr(0, eq)), name)) {
            return trimmed(line.substr(eq + 1));
        }
    }
    return std::nullopt;
}

UpdateInfoResult refuse(std::string why) {
    return UpdateInfoResult{std::nullopt, std::move(why)};
}

} // namespace

std::optional<ProgramVersion> ProgramVersion::parse(std::string_view text) {
    ProgramVersion v;
    std::size_t part = 0;
    std::size_t digits = 0;
    std::uint32_t value = 0;
    // Running to i == size lets the end of the text close the last part just as a dot does. As a
    // result "", "1.", "1..2" and any fifth part all fail.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            if (digits == 0 || part >= v.parts.size()) {
                return std::nullopt;
            }
            v.parts[part++] = value;
            digits = 0;
            value = 0;
            continue;
        }
        // Nine digits at most keep the value below 10^9, within uint32. Leading zeros count, so
        // "0000000001" is refused.
        if (text[i] < '0' || text[i] > '9' || ++digits > 9) {
            return std::nullopt;
        }
        value = value * 10 + std::uint32_t(text[i] - '0');
    }
    return v;
}

std::string ProgramVersion::text() const {
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
           std::to_string(parts[3]);
}

bool decodeHex(std::string_view hex, std::uint8_t* out, std::size_t size) {
    // Example: "0aFF" with size 2 gives 0x0a, 0xff. On a bad digit, the bytes before it have
    // already been written.
    if (hex.size() != size * 2) {
        return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        const int high = hexValue(hex[2 * i]);
        const int low = hexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out[i] = std::uint8_t(high * 16 + low);
    }
    return true;
}

UpdateInfoResult parseUpdateInfo(std::string_view bytes) {
    if (bytes.size() > kMaxInfoBytes) {
        return refuse("升级信息超过 " + std::to_string(kMaxInfoBytes / 1024) + " KB");
    }
    // A reply of only spaces, tabs and line ends counts as empty.
    if (bytes.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        return refuse("升级信息是空的");
    }
    if (!isText(bytes)) {
        return refuse("升级信息不是文本");
    }

    UpdateInfo info;
    const auto md5 = valueOf(bytes, "MD5String");
    if (!md5) {
        return refuse("升级信息缺少 MD5String");
    }
    std::uint8_t digest[16];
    // Decoded only to validate the 32 digits; what is stored is the text itself, lowered.
    if (!decodeHex(*md5, digest, sizeof digest)) {
        return refuse("升级信息的 MD5String 不是 32 位十六进制数");
    }
    info.md5.resize(md5->size());
    std::transform(md5->begin(), md5->end(), info.md5.begin(), lower);

    const auto version = valueOf(bytes, "Version");
    if (!version) {
        return refuse("升级信息缺少 Version");
    }
    // parse receives the trimmed value, so "Version = 1.2 " yields 1.2.0.0.
    const auto parsed = ProgramVersion::parse(*version);
    if (!parsed) {
        return refuse("升级信息的 Version 格式不对");
    }
    info.version = *parsed;

    const auto signature = valueOf(bytes, "VersionSignature");
    if (!signature) {
        // Information signed the earlier way: the signature leaves the version open to
        // anybody who serves the file, an older release announced as newer included.
        if (valueOf(bytes, "Signature")) {
            return refuse("升级信息是旧的格式，签名里不包括版本号，不能使用；"
                          "请发布新版本的单位用新的 make-update-info.sh 重新签名");
        }
        return refuse("升级信息缺少 VersionSignature");
    }
    if (!decodeHex(*signature, info.signature.data(), info.signature.size())) {
        return refuse("升级信息的 VersionSignature 不是 128 位十六进制数");
    }
    return UpdateInfoResult{std::move(info), {}};
}

std::string signedPrefix(const ProgramVersion& version) {
    return "Brevanta-update\nVersion=" + version.text() + "\n";
}

UpdateDecision decideUpdate(std::string_view reply, std::string_view runningMd5Hex,
                            std::string_view runningVersion) {
    UpdateInfoResult parsed = parseUpdateInfo(reply);
    if (!parsed.info) {
        return UpdateDecision{UpdateVerdict::NoInfo, std::nullopt, std::move(parsed.error)};
    }
    const UpdateInfo& info = *parsed.info;
    const auto running = ProgramVersion::parse(runningVersion);
    // Ignores case but requires equal lengths, so a running digest of another length never counts
    // as the same file.
    const bool sameFile = sameName(info.md5, runningMd5Hex);
    const bool newer = !running || info.version > *running;
    // Example: an announced 1.3 carrying the running program's own digest gives NotNewer. An
    // unparsable running version with a different digest gives Offer.
    const UpdateVerdict verdict = (sameFile || !newer) ? UpdateVerdict::NotNewer : UpdateVerdict::Offer;
    return UpdateDecision{verdict, std::move(parsed.info), {}};
}

} // namespace hj::update
