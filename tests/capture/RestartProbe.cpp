// Started by the restart test. The first copy writes what it was started with and
// restarts itself through the capture layer; the restarted copy waits for the first to
// end and writes the same facts, so that the test can compare them.
//
// Output file: $HJ_PROBE_OUT.1 (first copy) and $HJ_PROBE_OUT.2 (restarted copy), lines:
// pid, folder, "waited=<0|1>" and one line per argument.
//
// With HJ_PROBE_CRASHPATH set, the first copy restarts as the crash path does: the
// restart prepared at start, then with every allocation failing and another thread
// holding the dynamic loader's locks.
#include "AllocationSwitch.h"
#include "capture/CrashPath.h"
#include "capture/Restart.h"

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Loads the blocker library on a thread of its own; returns once it holds the locks.
bool holdTheLoader() {
    int inside[2];
    int go[2];
    if (::pipe(inside) != 0 || ::pipe(go) != 0) {
        return false;
    }
    const std::string fds = std::to_string(inside[1]) + " " + std::to_string(go[0]);
    ::setenv("HJ_LOADER_BLOCK", fds.c_str(), 1);
    std::thread([] { ::dlopen(HJ_LOADER_BLOCKER, RTLD_NOW); }).detach();
    char c;
    return ::read(inside[0], &c, 1) == 1;
}

} // namespace

int main(int argc, char** argv) {
    const char* out = std::getenv("HJ_PROBE_OUT");
    if (out == nullptr) {
        return 2;
    }
    const bool restarted = std::getenv(hj::capture::kRestartWaitVariable) != nullptr;
    const bool crashPath = std::getenv("HJ_PROBE_CRASHPATH") != nullptr;
    if (!restarted && crashPath && !hj::capture::PrepareCrashPath()) {
        return 5;
    }
    bool waited = true;
    if (restarted) {
        waited = hj::capture::WaitForRestartedPredecessor(std::chrono::seconds(20));
    }
    char folder[4096] = {};
    if (::getcwd(folder, sizeof folder) == nullptr) {
        return 3;
    }
    {
        std::ofstream file(std::string(out) + (restarted ? ".2.tmp" : ".1"));
        file << ::getpid() << "\n"
             << folder << "\n"
             << "waited=" << (waited ? 1 : 0) << "\n";
        file << "leftover=" << (std::getenv(hj::capture::kRestartWaitVariable) ? 1 : 0) << "\n";
        for (int i = 0; i < argc; ++i) {
            file << argv[i] << "\n";
        }
    }
    if (restarted) {
        // Appears complete or not at all.
        std::rename((std::string(out) + ".2.tmp").c_str(), (std::string(out) + ".2").c_str());
        return 0;
    }
    // The restart must use the folder of the start, not the current one.
    if (::chdir("/") != 0) {
        return 4;
    }
    if (crashPath) {
        if (!holdTheLoader()) {
            return 6;
        }
        hj::test::failAllocations(true);
    }
    hj::capture::TerminateApplication(true);
}
