/*
 * Starts the upgrader as a detached process from a private copy under the temporary folder, and
 * tells beforehand whether the program's folder can be written. startUpgrader makes a fresh
 * folder, copies the upgrader into it and builds argv from the copy's path and the target. It
 * builds the environment with the process id to wait for, then spawns the copy in a new session
 * with default signals and no inherited descriptors above stderr. The returned UpgraderStart
 * carries either the error text or the copy's path and the child's pid.
 */
#include "update/UpgraderLaunch.h"

#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace hj::update {

namespace {

UpgraderStart failed(const QString& why) {
    UpgraderStart s;
    s.error = why;
    return s;
}

// The environment with kWaitVariable naming `waitPid`.
std::vector<std::string> environmentFor(qint64 waitPid) {
    // Every inherited entry for the wait variable is dropped before the new one is appended, so
    // the child sees only one, e.g. "HJ_RESTART_WAIT=4242" for waitPid 4242.
    const std::string prefix = std::string(kWaitVariable) + "=";
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) {
            env.emplace_back(*e);
        }
    }
    env.push_back(prefix + std::to_string(waitPid));
    return env;
}

} // namespace

bool canReplaceProgram(const QString& programFile) {
    const QByteArray folder = QFile::encodeName(QFileInfo(programFile).absolutePath());
    // AT_EACCESS checks with the effective ids. Write and search permission on the folder are what
    // creating, renaming and unlinking entries in it require.
    return ::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

UpgraderStart startUpgrader(const QString& upgraderFile, const QString& target, qint64 waitPid) {
    const QFileInfo source(upgraderFile);
    if (!source.isFile()) {
        return failed(QStringLiteral("找不到升级程序 %1").arg(QDir::toNativeSeparators(upgraderFile)));
    }
    QByteArray folderTemplate =
        QFile::encodeName(hj::platform::Folders::tempDir() + QStringLiteral("hj-upgrade-XXXXXX"));
    // mkdtemp replaces the trailing XXXXXX in the buffer itself and creates the folder with mode
    // 0700, so folderTemplate afterwards holds the real name.
    if (::mkdtemp(folderTemplate.data()) == nullptr) {
        return failed(QStringLiteral("无法在临时文件夹里建立升级程序的文件夹（%1）")
                          .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    const QString folder = QFile::decodeName(folderTemplate);
    const QString copy = folder + QStringLiteral("/Upgrader");
    // Removes only what this call created, the copy and then the then-empty folder. It is used on
    // every failure after the folder exists.
    const auto cleanUp = [&] {
        QFile::remove(copy);
        QDir().rmdir(folder);
    };
    if (!QFile::copy(upgraderFile, copy) ||
        !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        cleanUp();
        return failed(QStringLiteral("无法把升级程序复制到临时文件夹"));
    }

    std::string copyPath = QFile::encodeName(copy).toStdString();
    std::string targetPath = QFile::encodeName(target).toStdString();
    char* argv[] = {copyPath.data(), targetPath.data(), nullptr};
    std::vector<std::string> env = environmentFor(waitPid);
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Descriptors 3 and up are closed in the child, so the upgrader keeps none of the program's
    // files or sockets open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // A session of its own: the upgrader outlives the program and its terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    // posix_spawn returns its error number rather than setting errno, hence strerror(rc) below.
    const int rc = ::posix_spawn(&child, copyPath.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        cleanUp();
        return failed(
            QStringLiteral("升级程序无法启动（%1）").arg(QString::fromLocal8Bit(std::strerror(rc))));
    }
    UpgraderStart started;
    started.ok = true;
    started.copy = copy;
    started.pid = child;
    return started;
}

} // namespace hj::update
