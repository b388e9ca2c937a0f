// The check of a downloaded program file: digest and Ed25519 signature, the signature
// made by openssl (another implementation) through the publishing script.
#include "update/DownloadCheck.h"
#include "update/UpdateTestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using hj::update::checkDownload;
using hj::update::parsePublicKey;
using hj::update::parseUpdateInfo;

// One table pairs a file, an announcement and a running version with the exact error text
// expected; an empty expected error means the check must pass.
TEST(DownloadCheck, OnlyTheSignedFileWithItsDigestPasses) {
    hj::test::ScratchDir dir;
    const hj::test::SigningKey key(dir.file("key.pem"));
    const hj::test::SigningKey otherKey(dir.file("other.pem"));
    const auto publicKey = parsePublicKey(key.publicHex());
    ASSERT_TRUE(publicKey);

    const QString program = QString::fromStdString(dir.file("Brevanta.new"));
    const QByteArray bytes = hj::test::someBytes(100 * 1024, 2);
    hj::test::writeAll(program, bytes);
    const QByteArray info = key.infoFor(program, QStringLiteral("2.0"));
    QByteArray tampered = bytes;
    // Flipping the lowest bit of one byte changes the MD5 but not the size, so only the digest or
    // the signature can catch it.
    tampered[5000] = char(tampered[5000] ^ 1);
    const QString tamperedFile = QString::fromStdString(dir.file("tampered"));
    hj::test::writeAll(tamperedFile, tampered);

    // Dereferences the parse result without checking it, so every announcement handed to this
    // lambda must parse.
    const auto infoOf = [](const QByteArray& text) { return *parseUpdateInfo(text.toStdString()).info; };
    // The tampered file announced with its own digest but the original signature.
    auto forgedDigest = infoOf(info);
    forgedDigest.md5 = hj::test::md5Hex(tampered).toStdString();
    // The same announcement with its hex digest in upper case; it must still pass, so the digest
    // comparison ignores letter case.
    auto upperDigest = infoOf(QString::fromLatin1(info)
                                  .replace(hj::test::md5Hex(bytes), hj::test::md5Hex(bytes).toUpper())
                                  .toLatin1());
    const QString empty = QString::fromStdString(dir.file("empty"));
    hj::test::writeAll(empty, {});
    // An older release, genuinely signed as such, and the same announced as newer.
    const auto older = infoOf(key.infoFor(program, QStringLiteral("0.9")));
    // Only the parsed version field changes and the 0.9 signature stays; the signature error
    // expected for this case shows that the version is covered by the signature.
    auto relabelled = older;
    relabelled.version = *hj::update::ProgramVersion::parse("9.0");
    auto relabelledText =
        infoOf(QString::fromLatin1(key.infoFor(program, QStringLiteral("0.9")))
                   .replace(QStringLiteral("Version=0.9.0.0"), QStringLiteral("Version=9.0"))
                   .toLatin1());

    // The digest is checked before the signature: the tampered file with the original announcement
    // fails on MD5, and the signature error appears only once the digest is adjusted. An empty
    // running version skips the version comparison, so even the 0.9 release passes then.
    const struct {
        const char* name;
        QString file;
        hj::update::UpdateInfo info;
        std::string running;
        std::string error;
    } cases[] = {
        {"signed file", program, infoOf(info), "1.0", ""},
        {"upper-case digest", program, upperDigest, "1.0", ""},
        {"tampered file", tamperedFile, infoOf(info), "1.0", "下载的文件与升级信息里的 MD5 不符"},
        {"tampered file, digest adjusted", tamperedFile, forgedDigest, "1.0", "下载的文件签名不对"},
        {"signed by another key", program, infoOf(otherKey.infoFor(program, QStringLiteral("2.0"))), "1.0",
         "下载的文件签名不对"},
        {"empty file", empty, infoOf(info), "1.0", "下载的文件是空的"},
        {"older release announced as newer", program, relabelled, "1.0", "下载的文件签名不对"},
        {"older release, its information edited", program, relabelledText, "1.0", "下载的文件签名不对"},
        {"older release", program, older, "1.0",
         "下载的文件版本 0.9.0.0 不比正在运行的版本 1.0.0.0 新，不能用它替换"},
        {"the running version", program, infoOf(info), "2.0.0.0",
         "下载的文件版本 2.0.0.0 不比正在运行的版本 2.0.0.0 新，不能用它替换"},
        {"running version unknown", program, older, "", ""},
    };
    for (const auto& c : cases) {
        const auto check =
            checkDownload(QFile::encodeName(c.file).toStdString(), c.info, *publicKey, c.running);
        EXPECT_EQ(check.ok, c.error.empty()) << c.name;
        EXPECT_EQ(check.error, c.error) << c.name;
    }
    // A file that does not exist must fail, but its message is not compared.
    EXPECT_FALSE(checkDownload(dir.file("missing"), infoOf(info), *publicKey, "1.0").ok);
}

// The publishing script writes the version as the program reads it, and signs exactly that.
TEST(DownloadCheck, PublishedVersionIsTheSignedOne) {
    hj::test::ScratchDir dir;
    const hj::test::SigningKey key(dir.file("key.pem"));
    const QString program = QString::fromStdString(dir.file("Brevanta.new"));
    hj::test::writeAll(program, hj::test::someBytes(4096, 5));
    // Versions with one, two and four parts, leading zeros and a large first part; each must read
    // back equal to ProgramVersion::parse of the same text.
    for (const char* version : {"3", "01.002", "1.2.3.4", "999999999.0.0.1"}) {
        const auto parsed = parseUpdateInfo(key.infoFor(program, QString::fromLatin1(version)).toStdString());
        ASSERT_TRUE(parsed.info) << version << ": " << parsed.error;
        EXPECT_EQ(parsed.info->version, *hj::update::ProgramVersion::parse(version)) << version;
        // Running version 0.1 is below every version in the list, so the check passes only if the
        // signature covers the version exactly as it was written.
        EXPECT_TRUE(checkDownload(QFile::encodeName(program).toStdString(), *parsed.info,
                                  *parsePublicKey(key.publicHex()), "0.1")
                        .ok)
            << version;
    }
}

// Letter case of the hex digits does not matter, but both the length and the digit set are
// checked.
TEST(DownloadCheck, PublicKeyIsSixtyFourHexDigits) {
    EXPECT_TRUE(parsePublicKey(std::string(64, 'A')));
    EXPECT_FALSE(parsePublicKey(""));
    EXPECT_FALSE(parsePublicKey(std::string(63, 'a')));
    EXPECT_FALSE(parsePublicKey(std::string(64, 'x')));
}

} // namespace
