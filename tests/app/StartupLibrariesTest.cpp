// The program's start loads only what the first window needs: the network, signature and
// spreadsheet libraries (and the TLS, Kerberos and LDAP libraries behind them), and the
// debug-information readers (with their compression libraries) are opened when a feature
// first uses them.
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(StartupLibraries, NetworkSignatureAndSpreadsheetLibrariesAreNotLoadedAtStart) {
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(HJ_PROGRAM)});
    ASSERT_TRUE(readelf.waitForFinished(30000));
    ASSERT_EQ(readelf.exitCode(), 0);
    const QString dynamic = QString::fromUtf8(readelf.readAllStandardOutput());
    QStringList needed;
    static const QRegularExpression entry(QStringLiteral("\\(NEEDED\\).*\\[(.+)\\]"));
    for (auto it = entry.globalMatch(dynamic); it.hasNext();) {
        needed << it.next().captured(1);
    }
    ASSERT_TRUE(needed.contains(QStringLiteral("libQt6Widgets.so.6"))) << dynamic.toStdString();
    for (const char* lazy : {"libcurl", "libsodium", "libxlsxwriter", "libfreexl", "libminizip",
                             "libQt6Network", "libssl", "libcrypto", "libdw", "libelf"}) {
        for (const QString& library : needed) {
            EXPECT_FALSE(library.startsWith(QLatin1String(lazy))) << library.toStdString();
        }
    }
}
