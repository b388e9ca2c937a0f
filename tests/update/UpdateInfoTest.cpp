// The information file and the decision against the running program.
#include "update/UpdateInfo.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using hj::update::decideUpdate;
using hj::update::parseUpdateInfo;
using hj::update::ProgramVersion;
using hj::update::UpdateVerdict;

const std::string kMd5 = "0123456789abcdef0123456789abcdef";
const std::string kSignature(128, 'a');

std::string info(const std::string& md5, const std::string& version,
                 const std::string& signature = kSignature) {
    return "MD5String=" + md5 + "\r\nVersion=" + version + "\r\nVersionSignature=" + signature + "\r\n";
}

// The three keys are matched whatever their case and surrounding blanks. When MD5String appears
// twice, the first one counts and is lowered. "2.1" is filled out to four parts. 128 hex 'F's
// become 64 bytes of 0xff, so index 63 is the last byte.
TEST(UpdateInfo, ReadsTheThreeKeys) {
    const auto r = parseUpdateInfo(" md5string = 0123456789ABCDEF0123456789abcdef \nversion=2.1\n"
                                   "VERSIONSIGNATURE=" +
                                   std::string(128, 'F') + "\nMD5String=ffffffffffffffffffffffffffffffff\n");
    ASSERT_TRUE(r.info) << r.error;
    EXPECT_EQ(r.info->md5, kMd5); // lower case, the first line of the name
    EXPECT_EQ(r.info->version.text(), "2.1.0.0");
    EXPECT_EQ(r.info->signature[0], 0xff);
    EXPECT_EQ(r.info->signature[63], 0xff);
}

// Each case spoils the reply in one way, and the error text is compared exactly. The "no version"
// case also carries a Signature key, yet it gets the missing-Version error rather than the
// earlier-format one, so Version is checked before that format is recognised.
TEST(UpdateInfo, RefusesWhatIsNoInformationFile) {
    // One byte past kMaxInfoBytes; AcceptsExactlySixtyFourKiB below shows the limit itself still
    // passes.
    const std::string big(hj::update::kMaxInfoBytes + 1, 'x');
    // The binary case gives the string constructor an explicit length of 10 so the embedded NUL
    // bytes are kept. A valid file follows them, so only the text check can refuse it.
    const struct {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"empty", "", "升级信息是空的"},
        {"blank lines", "\r\n \n\t\n", "升级信息是空的"},
        {"binary",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0",
                     10) +
             info(kMd5, "1.0"),
         "升级信息不是文本"},
        {"over 64 KiB", big, "升级信息超过 64 KB"},
        {"html page", "<html><body>Not found</body></html>", "升级信息缺少 MD5String"},
        {"no version", "MD5String=" + kMd5 + "\nSignature=" + kSignature, "升级信息缺少 Version"},
        {"no signature", "MD5String=" + kMd5 + "\nVersion=1.0", "升级信息缺少 VersionSignature"},
        // Made before the version was signed: the file's signature leaves the version open.
        {"signed the earlier way", "MD5String=" + kMd5 + "\nVersion=9.0\nSignature=" + kSignature,
         "升级信息是旧的格式，签名里不包括版本号，不能使用；请发布新版本的单位用新的 make-update-info.sh "
         "重新签名"},
        {"short digest", info("0123", "1.0"), "升级信息的 MD5String 不是 32 位十六进制数"},
        {"digest not hex", info(std::string(31, '0') + "g", "1.0"),
         "升级信息的 MD5String 不是 32 位十六进制数"},
        {"version with letters", info(kMd5, "1.0beta"), "升级信息的 Version 格式不对"},
        {"version with five parts", info(kMd5, "1.0.0.0.1"), "升级信息的 Version 格式不对"},
        {"version empty part", info(kMd5, "1..2"), "升级信息的 Version 格式不对"},
        {"version too long", info(kMd5, "1.9999999999"), "升级信息的 Version 格式不对"},
        {"signature short", info(kMd5, "1.0", std::string(126, 'a')),
         "升级信息的 VersionSignature 不是 128 位十六进制数"},
        {"signature base64", info(kMd5, "1.0", std::string(86, 'A') + "=="),
         "升级信息的 VersionSignature 不是 128 位十六进制数"},
    };
    // Both results are checked for every case: no info, and exactly that error. The case name
    // identifies which case failed.
    for (const auto& c : cases) {
        const auto r = parseUpdateInfo(c.bytes);
        EXPECT_FALSE(r.info) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
    }
}

// Spaces pad a valid file up to exactly kMaxInfoBytes, so the limit is inclusive and trailing
// blanks do not disturb the keys.
TEST(UpdateInfo, AcceptsExactlySixtyFourKiB) {
    std::string bytes = info(kMd5, "1.0");
    bytes += std::string(hj::update::kMaxInfoBytes - bytes.size(), ' ');
    EXPECT_TRUE(parseUpdateInfo(bytes).info);
}

TEST(UpdateInfo, VersionsCompareByNumber) {
    // Dereferences parse's result, so it is used only on strings that parse.
    const auto v = [](const char* t) { return *ProgramVersion::parse(t); };
    EXPECT_LT(v("1.9"), v("1.10"));
    EXPECT_EQ(v("1.2"), v("1.2.0.0"));
    EXPECT_LT(v("1.0.0.0"), v("1.0.0.1"));
    EXPECT_GT(v("2"), v("1.999.999.999"));
    EXPECT_FALSE(ProgramVersion::parse(""));
    EXPECT_FALSE(ProgramVersion::parse("-1"));
    EXPECT_FALSE(ProgramVersion::parse("1."));
}

// Offer needs a different digest and a newer version, unless the running version is unknown. "same
// file" gives NotNewer despite version 9.0 because the digests match ignoring case. Only an empty
// reply gives NoInfo.
TEST(UpdateInfo, DecidesAgainstTheRunningProgram) {
    const std::string other = "ffffffffffffffffffffffffffffffff";
    const struct {
        const char* name;
        std::string reply;
        std::string runningMd5;
        std::string runningVersion;
        UpdateVerdict verdict;
    } cases[] = {
        {"newer", info(other, "1.0.0.1"), kMd5, "1.0.0.0", UpdateVerdict::Offer},
        {"same file", info(kMd5, "9.0"), kMd5, "1.0.0.0", UpdateVerdict::NotNewer},
        {"same file, upper-case digest", info("0123456789ABCDEF0123456789ABCDEF", "9.0"), kMd5, "1.0.0.0",
         UpdateVerdict::NotNewer},
        {"same version", info(other, "1.0"), kMd5, "1.0.0.0", UpdateVerdict::NotNewer},
        {"older", info(other, "0.9.9"), kMd5, "1.0.0.0", UpdateVerdict::NotNewer},
        {"running version unknown", info(other, "0.1"), kMd5, "", UpdateVerdict::Offer},
        {"no information", "", kMd5, "1.0.0.0", UpdateVerdict::NoInfo},
    };
    for (const auto& c : cases) {
        const auto d = decideUpdate(c.reply, c.runningMd5, c.runningVersion);
        EXPECT_EQ(d.verdict, c.verdict) << c.name;
        // The parsed info comes back with every verdict except NoInfo.
        EXPECT_EQ(d.info.has_value(), c.verdict != UpdateVerdict::NoInfo) << c.name;
    }
}

} // namespace
