/*
 * Moves the options between the program and its reporter as two Base64 fields.
 * handedOverOptionsFields writes the options stream, saved without passwords, plus the reproduce
 * text. takeHandedOverOptions reads both fields back and loads them over the reporter's own
 * options.
 */
#include "reports/HandedOverOptions.h"

#include "capture/ReporterStart.h"
#include "reports/Scramble.h"

#include <optional>

namespace hj::reports {

namespace {
capture::OptionsStreamFormat withoutPasswords() {
    capture::OptionsStreamFormat format;
    format.withPasswords = false;
    return format;
}
} // namespace

std::string handedOverOptionsFields(const capture::TrapModuleOptions& options) {
    std::string stream;
    options.SaveToStream(stream, withoutPasswords());
    return "options=" + base64Encode(stream) + "\nreproduce=" + base64Encode(options.ReproduceText()) + "\n";
}

bool takeHandedOverOptions(const std::string& file, capture::TrapModuleOptions& options) {
    std::optional<std::string> stream;
    std::optional<std::string> reproduce;
    capture::readReporterFile(file, [&](std::string_view key, std::string_view value) {
        if (key == "options") {
            stream = base64Decode(value);
        } else if (key == "reproduce") {
            reproduce = base64Decode(value);
        }
        return true;
    });
    // Both fields must be present; a file with only one of them leaves options unchanged.
    if (!stream || !reproduce) {
        return false;
    }
    // Loaded into a copy first: a damaged stream leaves the defaults behind.
    capture::TrapModuleOptions handed(options.ModuleName());
    // The copy starts from the reporter's own options before the stream is loaded over it.
    handed.Assign(options);
    if (!handed.LoadFromStream(*stream, withoutPasswords())) {
        return false;
    }
    handed.setReproduceText(*reproduce);
    options.Assign(handed);
    return true;
}

} // namespace hj::reports
