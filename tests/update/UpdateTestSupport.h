#pragma once

#include "support/ScratchDir.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <string>

namespace hj::test {

// The loopback server of update_server.py (HTTPS with a test authority made at start,
// or plain http), serving files placed under wwwRoot().
class UpdateServer {
public:
    explicit UpdateServer(bool plain = false);
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    bool started() const { return m_port > 0; }
    int port() const { return m_port; }
    QString caFile() const;
    QString wwwRoot() const;
    // The update address for files under wwwRoot()/folder, served as `modes` say.
    QString address(const QString& modes, const QString& folder) const;

private:
    ScratchDir m_dir;
    QProcess m_process;
    int m_port = 0;
    bool m_plain = false;
};

// A loopback port that nothing listens on.
int closedPort();

// An Ed25519 key pair made by openssl, and information files signed with it by the
// publishing script tools/update/make-update-info.sh.
class SigningKey {
public:
    explicit SigningKey(const std::string& pemPath);
    const std::string& publicHex() const { return m_public; }
    // The information file for `program` (MD5String, Version, Signature; CRLF lines).
    QByteArray infoFor(const QString& program, const QString& version) const;

private:
    std::string m_pem;
    std::string m_public;
};

// Places the information file and the program file under root/folder/Brevanta/.
void publish(const QString& root, const QString& folder, const QByteArray& info, const QString& programFile);

QByteArray readAll(const QString& path);
void writeAll(const QString& path, const QByteArray& bytes);
// `size` bytes that differ from run to run only by `seed`.
QByteArray someBytes(int size, int seed);
QString md5Hex(const QByteArray& bytes);

} // namespace hj::test

namespace hj::test {

// root passes every permission check; while this object lives, the calling thread
// does not (its file-permission overrides are out of its effective set).
class WithoutFileOverrides {
public:
    WithoutFileOverrides();
    ~WithoutFileOverrides();
    WithoutFileOverrides(const WithoutFileOverrides&) = delete;
    WithoutFileOverrides& operator=(const WithoutFileOverrides&) = delete;

private:
    unsigned m_saved[6] = {}; // two capability data records: effective, permitted, inheritable
    bool m_changed = false;
};

} // namespace hj::test
