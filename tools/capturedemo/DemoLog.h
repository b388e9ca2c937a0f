#pragma once

#include <string>

namespace hj::capturedemo {

// The folder after --log (empty: the demo's own folder), set by main.
void setDemoLogFolder(const std::string& folder);
// Appends a report to the demo's log "<folder>/capturedemo.elf"; false when it could
// not be saved (the reason goes to stderr).
bool appendToDemoLog(const std::string& reportText);
std::string demoLogFileName();

} // namespace hj::capturedemo
