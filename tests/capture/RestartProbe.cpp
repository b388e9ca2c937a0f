// Started by the restart test. The first copy writes what it was started with and
// restarts itself through the capture layer; the restarted copy waits for the first to
// end and writes the same facts, so that the test can compare them.
//
// Output file: $HJ_PROBE_OUT.1 (first copy) and $HJ_PROBE_OUT.2 (restarted copy), lines:
// pid, folder, "waited=<0|1>" and one line per argument.
#include "capture/Restart.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* out = std::getenv("HJ_PROBE_OUT");
    if (out == nullptr) {
        return 2;
    }
    const bool restarted = std::getenv(hj::capture::kRestartWaitVariable) != nullptr;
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
    hj::capture::TerminateApplication(true);
}
