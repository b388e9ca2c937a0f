#pragma once

#include "capture/TrapModuleOptions.h"

#include <string_view>

namespace hj::capture {

// The program's own capture options, compiled in at build time from the reviewed source
// src/capture/ProgramOptions.def (by the generator in src/capture/gen). Defined only in
// executables that link the target hj_program_data, which also gives them the version
// note (VersionNote.h) with the project's version.

// The options stream and the format it was written in.
std::string_view programOptionsStream();
OptionsStreamFormat programOptionsFormat();
// The build's switch of the leak and overrun catcher (ProgramLeaks.h).
bool programLeakCatcherWanted();

// Loads the program's options into `options`; false with a message when the compiled
// data is damaged (the options then hold the defaults).
inline bool loadProgramOptions(TrapModuleOptions& options, std::string* error = nullptr) {
    return options.LoadFromStream(programOptionsStream(), programOptionsFormat(), error);
}

} // namespace hj::capture
