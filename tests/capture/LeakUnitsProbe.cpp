// Started by the leak report test: a program with the leak catcher behind operator new that
// leaks a block and reports it as the program does at its end, then says how much of its own
// debug information the report read: "units read: R of N".
#include "capture/ModuleList.h"
#include "capture/ProgramLeaks.h"
#include "capture/SourceInfo.h"

#include <cstdio>

namespace {

struct Record {
    char bytes[48];
};
Record* volatile g_lost = nullptr;

__attribute__((noinline)) void leakOneRecord() {
    g_lost = new Record{};
    g_lost = nullptr;
}

} // namespace

int main() {
    if (!hj::capture::installProgramLeakCatcher()) {
        std::fprintf(stderr, "no leak catcher\n");
        return 2;
    }
    leakOneRecord();
    if (!hj::capture::reportProgramLeaks(nullptr)) {
        std::fprintf(stderr, "no leak reported\n");
        return 1;
    }
    const hj::capture::ELDebugInfoSource* own =
        hj::capture::DebugInfoRegistry::instance().sourceOf(hj::capture::mainModuleHandle());
    if (own == nullptr) {
        std::fprintf(stderr, "no debug information read\n");
        return 1;
    }
    std::printf("units read: %zu of %zu\n", own->partsRead(), own->partCount());
    return 0;
}
