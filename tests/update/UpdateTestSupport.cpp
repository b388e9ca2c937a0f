/*
 * Helpers for the update tests. UpdateServer runs update_server.py as a child process serving a
 * scratch folder over HTTPS or plain HTTP, and learns its port from the first line the script
 * prints. SigningKey makes a key with make-update-info.sh and signs information files with it;
 * publish lays such a file, and optionally a program, under a server's wwwRoot(), whose address()
 * then reaches them. The remaining helpers read, write, generate and hash bytes.
 * WithoutFileOverrides takes three file-permission capabilities out of the calling thread's
 * effective set for its lifetime.
 */
#include "update/UpdateTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <cstring>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hj::test {

namespace {
// HJ_SOURCE_DIR is a build-time path; scripts are found relative to it.
QString scriptPath(const char* relative) {
    return QStringLiteral(HJ_SOURCE_DIR) + QLatin1Char('/') + QString::fromLatin1(relative);
}

// Waits up to 30 s. A non-zero exit is recorded as a test failure with the script's stderr, but
// stdout is still returned, so callers continue.
QByteArray runScript(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("/bin/bash"), QStringList{scriptPath("tools/update/make-update-info.sh")} + args);
    p.waitForFinished(30000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}
} // namespace

// If the child does not start within 10 s, or never prints a "PORT n" line, m_port stays 0 and
// started() is false; callers check that.
UpdateServer::UpdateServer(bool plain) : m_plain(plain) {
    QStringList args{scriptPath("tests/update/update_server.py"), QStringLiteral("--dir"),
                     QString::fromStdString(m_dir.path().string())};
    if (plain) {
        args << QStringLiteral("--plain");
    }
    // stderr goes to the test's own stderr, so stdout carries only the port line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"), args);
    if (!m_process.waitForStarted(10000)) {
        return;
    }
    QByteArray line;
    // Output can arrive in pieces, so reading goes on until a newline appears, allowing 30 s per
    // wait.
    while (!line.contains('\n') && m_process.waitForReadyRead(30000)) {
        line += m_process.readAllStandardOutput();
    }
    // "PORT 8443\n": mid(5) gives "8443\n", which trims to 8443. Text that is not a number gives
    // 0.
    if (line.startsWith("PORT ")) {
        m_port = line.mid(5).trimmed().toInt();
    }
}

// Closes the child's stdin and waits 3 s. If it is still running, it is killed and waited for
// again.
UpdateServer::~UpdateServer() {
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QString UpdateServer::caFile() const {
    return QString::fromStdString(m_dir.file("ca.pem"));
}

QString UpdateServer::wwwRoot() const {
    return QString::fromStdString(m_dir.file("www"));
}

QString UpdateServer::address(const QString& modes, const QString& folder) const {
    return QStringLiteral("%1://127.0.0.1:%2/%3/%4")
        .arg(m_plain ? QStringLiteral("http") : QStringLiteral("https"))
        .arg(m_port)
        .arg(modes, folder);
}

// Port 0 lets the system pick a free loopback port. It is read and then released, so nothing
// listens on it afterwards.
int closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// Runs the script with --new-key; its trimmed stdout is kept as the public key.
SigningKey::SigningKey(const std::string& pemPath) : m_pem(pemPath) {
    m_public =
        runScript({QStringLiteral("--new-key"), QString::fromStdString(pemPath)}).trimmed().toStdString();
}

QByteArray SigningKey::infoFor(const QString& program, const QString& version) const {
    return runScript({QString::fromStdString(m_pem), program, version});
}

// The old program file is removed first, so an empty programFile publishes the information file
// alone. QFile::copy also refuses to overwrite, so without the remove the copy would fail. The
// ASSERT ends only this function.
void publish(const QString& root, const QString& folder, const QByteArray& info, const QString& programFile) {
    const QString dir = root + QLatin1Char('/') + folder + QStringLiteral("/Brevanta");
    QDir().mkpath(dir);
    writeAll(dir + QStringLiteral("/BrevantaUpInfo.txt"), info);
    QFile::remove(dir + QStringLiteral("/Brevanta.exe"));
    if (!programFile.isEmpty()) {
        ASSERT_TRUE(QFile::copy(programFile, dir + QStringLiteral("/Brevanta.exe")));
    }
}

// A file that cannot be opened reads as empty, so a missing file compares equal to an empty one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.readAll();
}

// Truncate lets shorter contents replace longer ones completely.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// Xorshift steps on a 32-bit state, so the same size and seed always give the same bytes.
QByteArray someBytes(int size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u + quint32(seed) * 7919u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

QString md5Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Reads the calling thread's two version-3 capability records (pid 0). If that read fails, nothing
// is changed and m_changed stays false. The originals are kept; for each capability, cap / 32
// picks the record and cap % 32 the bit cleared in effective. Permitted is untouched, so the bits
// can be raised again.
WithoutFileOverrides::WithoutFileOverrides() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return;
    }
    // m_saved must hold exactly the two records.
    static_assert(sizeof data == sizeof m_saved);
    std::memcpy(m_saved, data, sizeof data);
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        data[cap / 32].effective &= ~(1u << (cap % 32));
    }
    // Restoring happens only if this call succeeded.
    m_changed = ::syscall(SYS_capset, &header, data) == 0;
}

// The restoring call's result is not checked.
WithoutFileOverrides::~WithoutFileOverrides() {
    if (m_changed) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2];
        std::memcpy(data, m_saved, sizeof data);
        ::syscall(SYS_capset, &header, data);
    }
}

} // namespace hj::test
