// Stands in for the program that Reporter ends or starts again (copied as "Brevanta" or
// "Upgrader" beside it, or elsewhere). Each start writes "<its file>.started.<pid>": its
// folder ("cwd=..."), its arguments after argv[0] ("arg=...") and its environment
// ("env=..."), one a line. With "--stay" first it then waits to be ended, unless it was
// started by a restart (the restart's wait variable is set).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits.h>
#include <string>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
    char exe[PATH_MAX] = {};
    char folder[PATH_MAX] = {};
    if (::readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0 ||
        ::getcwd(folder, sizeof folder) == nullptr) {
        return 2;
    }
    const std::string file = std::string(exe) + ".started." + std::to_string(::getpid());
    {
        std::ofstream out(file + ".tmp");
        out << "cwd=" << folder << "\n";
        for (int i = 1; i < argc; ++i) {
            out << "arg=" << argv[i] << "\n";
        }
        for (char** e = environ; *e != nullptr; ++e) {
            out << "env=" << *e << "\n";
        }
    }
    // Appears whole or not at all.
    std::rename((file + ".tmp").c_str(), file.c_str());
    if (argc > 1 && std::strcmp(argv[1], "--stay") == 0 && std::getenv("HJ_RESTART_WAIT") == nullptr) {
        for (;;) {
            ::pause();
        }
    }
    return 0;
}
