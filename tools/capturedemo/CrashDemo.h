#pragma once

#include <iosfwd>

// capturedemo crash MODE --log DIR: installs the capture layer with a log in DIR and then
// fails the way MODE says (the modes are listed by printCrashModes). Ends the way that
// failure ends a program: by the signal, or 0 for caught.
int runCrashDemo(int argc, char** argv);

// One mode of the crash demo: its name, what it does, and the routine that fails that
// way (none where runCrashDemo makes the fault itself).
struct CrashMode {
    const char* name;
    const char* what;
    void (*run)();
};
// "  NAME  what it does" for every mode, from the table the modes are looked up in.
void printCrashModes(std::ostream& out);
