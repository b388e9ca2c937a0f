#pragma once

#include "capture/TrapModuleOptions.h"

#include <string>
#include <string_view>
#include <vector>

namespace hj::capture {

// The options by name, as texts: for the program's reviewed options source (read by the
// build's generator) and for showing options in reports and tools.
//
// Names are the field names ("LogMaxReports"), "WebText1" ... "WebText10" and
// "CustomText[0]" ... "CustomText[157]". Values: texts as they are; numbers and bit sets
// in decimal (a "0x" prefix reads hex); Booleans "1"/"0"; ReportFields as its 48
// characters of "0"/"1". Exception filters are listed as "Filter[i]" with their seven
// values joined by ","; they are for showing only and cannot be set by name.

struct OptionFieldText {
    std::string name;
    std::string value;
    bool secret = false; // a password: show masked
};

// Every option in declaration order, then the web texts and the customisable texts.
std::vector<OptionFieldText> optionFieldTexts(const TrapModuleOptions& options);

// Sets one option through its setter. False with a message for an unknown name or a value
// that does not fit the field.
bool setOptionFromText(TrapModuleOptions& options, std::string_view name, std::string_view value,
                       std::string* error = nullptr);

} // namespace hj::capture
