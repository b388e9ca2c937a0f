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
    tampered[5000] = char(tampered[5000] ^ 1);
    const QString tamperedFile = QString::fromStdString(dir.file("tampered"));
    hj::test::writeAll(tamperedFile, tampered);

    const auto infoOf = [](const QByteArray& text) { return *parseUpdateInfo(text.toStdString()).info; };
    // The tampered file announced with its own digest but the original signature.
    auto forgedDigest = infoOf(info);
    forgedDigest.md5 = hj::test::md5Hex(tampered).toStdString();
    auto upperDigest = infoOf(QString::fromLatin1(info)
                                  .replace(hj::test::md5Hex(bytes), hj::test::md5Hex(bytes).toUpper())
                                  .toLatin1());
    const QString empty = QString::fromStdString(dir.file("empty"));
    hj::test::writeAll(empty, {});

    const struct {
        const char* name;
        QString file;
        hj::update::UpdateInfo info;
        std::string error;
    } cases[] = {
        {"signed file", program, infoOf(info), ""},
        {"upper-case digest", program, upperDigest, ""},
        {"tampered file", tamperedFile, infoOf(info), "下载的文件与升级信息里的 MD5 不符"},
        {"tampered file, digest adjusted", tamperedFile, forgedDigest, "下载的文件签名不对"},
        {"signed by another key", program, infoOf(otherKey.infoFor(program, QStringLiteral("2.0"))),
         "下载的文件签名不对"},
        {"empty file", empty, infoOf(info), "下载的文件是空的"},
    };
    for (const auto& c : cases) {
        const auto check = checkDownload(QFile::encodeName(c.file).toStdString(), c.info, *publicKey);
        EXPECT_EQ(check.ok, c.error.empty()) << c.name;
        EXPECT_EQ(check.error, c.error) << c.name;
    }
    EXPECT_FALSE(checkDownload(dir.file("missing"), infoOf(info), *publicKey).ok);
}

TEST(DownloadCheck, PublicKeyIsSixtyFourHexDigits) {
    EXPECT_TRUE(parsePublicKey(std::string(64, 'A')));
    EXPECT_FALSE(parsePublicKey(""));
    EXPECT_FALSE(parsePublicKey(std::string(63, 'a')));
    EXPECT_FALSE(parsePublicKey(std::string(64, 'x')));
}

} // namespace
