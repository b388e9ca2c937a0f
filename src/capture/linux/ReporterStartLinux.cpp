/*
 * Writes a text payload to a new temporary file and starts a reporter program detached, passing it
 * that file's path. writeReporterFile makes the file, spawnReporter launches the program with the
 * current environment, and startReporterWithFile chains the two and removes the file if the launch
 * fails.
 */
#include "capture/ReporterStart.h"

#include "capture/SpawnSettings.h"

#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace hj::capture {

std::string writeReporterFile(const char* stem, const std::string& contents) {
    const char* tmp = std::getenv("TMPDIR");
    // With TMPDIR unset or empty and stem "hj-report" this is "/tmp/hj-report-XXXXXX"; mkstemp
    // replaces the X's in place through name.data().
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return {};
    }
    // The reporter believes only a file of mode 0600, whatever the umask made of it.
    ::fchmod(fd, 0600);
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A short or failed write leaves a partial file, so it is removed and an empty name returned.
    if (done != contents.size()) {
        ::unlink(name.c_str());
        return {};
    }
    return name;
}

pid_t spawnReporter(const std::vector<std::string>& argv) {
    if (argv.empty() || argv.front().empty()) {
        return -1;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    initDetachedSpawnSettings(actions, attributes);
    pid_t child = -1;
    // args.front() is used as a path: posix_spawn does not search PATH.
    const int rc = ::posix_spawn(&child, args.front(), &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? child : -1;
}

bool startReporterWithFile(const std::string& program, const std::string& option,
                           const std::string& contents) {
    if (program.empty()) {
        return false;
    }
    const std::string name = writeReporterFile("hj-report", contents);
    if (name.empty()) {
        return false;
    }
    // Failure is -1, so the file written for the reporter is removed again.
    if (spawnReporter({program, option, name}) <= 0) {
        ::unlink(name.c_str());
        return false;
    }
    return true;
}

} // namespace hj::capture
