#pragma once

#include "capture/TrapModuleOptions.h"

#include <string>

namespace hj::reports {

// The options of a handling as the reporter program gets them in its file (ReporterStart.h):
// the options as the handling left them (the run's dialog choices, the sender's address
// the clerk typed) and the steps to reproduce, so that the reporter shows and sends what
// the program would. The passwords never go into the file: the reporter keeps those of its
// own options (the program's, compiled in as the program's are).
// Thread safety: reentrant. Not for fault handlers.

// "options=" (the options stream without passwords) and "reproduce=" lines, each in Base64.
std::string handedOverOptionsFields(const capture::TrapModuleOptions& options);
// Takes the handed-over options from such a file into `options` (which holds the
// reporter's own, passwords included). False, with `options` as they were, when the file
// holds none or they are damaged.
bool takeHandedOverOptions(const std::string& file, capture::TrapModuleOptions& options);

} // namespace hj::reports
