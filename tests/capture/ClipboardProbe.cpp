// Started by the clipboard test: copies its argument as a report and ends at once, the
// way the program ends after a fault (no cleanup, no event loop). Exit code 0 when the
// layer said the text outlives the program.
#include "capture/WindowSystem.h"

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 3;
    }
    const auto result = hj::capture::CopyTextToClipboard(argv[1]);
    ::_exit(result == hj::capture::ClipboardCopy::OutlivesProgram ? 0 : 2);
}
