#include "LeakDemo.h"

#include "capture/ProgramLeaks.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace hj::capturedemo {

namespace {

struct PrintRecord {
    std::array<char, 40> billNumber{};
};

std::vector<PrintRecord*> g_kept;

} // namespace

// The planted leak: three records that nobody frees, from one place.
__attribute__((noinline)) void leakPrintRecords() {
    for (int i = 0; i < 3; ++i) {
        auto* record = new PrintRecord;
        std::snprintf(record->billNumber.data(), record->billNumber.size(), "%08d", i);
        g_kept.push_back(record);
    }
    g_kept.clear(); // the pointers are gone, the records stay
}

// One byte written past a record's end: found when the record is freed.
__attribute__((noinline)) void overrunPrintRecord() {
    auto* record = new PrintRecord;
    char* bytes = reinterpret_cast<char*>(record);
    asm volatile("" : "+r"(bytes)); // the compiler does not see which block this is
    volatile char* const end = bytes + sizeof(PrintRecord);
    *end = 'x';
    delete record;
    asm volatile(""); // the release stays a call from here, not a jump
}

// A record freed twice: the second release is found and does nothing else.
__attribute__((noinline)) void freePrintRecordTwice() {
    auto* record = new PrintRecord;
    PrintRecord* volatile again = record;
    delete record;
    delete again;
    asm volatile(""); // the release stays a call from here, not a jump
}

// capturedemo leak [--clean] [--overrun] [--twice] [--log DIR]: leaks three blocks of a
// known function (with --clean none); the report is written at exit. --overrun and
// --twice also write past a block's end and free a block twice; each is reported when it
// is found.
int runLeakDemo(int argc, char** argv) {
    bool clean = false;
    bool overrun = false;
    bool twice = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            ++i; // taken before main
        } else if (std::strcmp(argv[i], "--clean") == 0) {
            clean = true;
        } else if (std::strcmp(argv[i], "--overrun") == 0) {
            overrun = true;
        } else if (std::strcmp(argv[i], "--twice") == 0) {
            twice = true;
        }
    }
    if (!capture::programLeakCatcherActive()) {
        std::fprintf(stderr, "capturedemo: the leak catcher is not installed\n");
        return 1;
    }
    std::vector<std::string> fine(10, std::string(100, 'x')); // freed again: no leak
    if (overrun) {
        overrunPrintRecord();
    }
    if (twice) {
        freePrintRecordTwice();
    }
    if (!clean) {
        leakPrintRecords();
        std::printf("leaked 3 records of %zu bytes in leakPrintRecords; the report follows at exit\n",
                    sizeof(PrintRecord));
    }
    return 0;
}

} // namespace hj::capturedemo
