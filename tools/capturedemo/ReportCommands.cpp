#include "ReportCommands.h"

#include "reports/ReportLog.h"
#include "reports/ZipWriter.h"

#include <cstring>
#include <iostream>
#include <string>

namespace {

int usage() {
    std::cerr << "usage: capturedemo report xml LOG OUT.xml\n"
                 "       capturedemo report zip LOG OUT.zip [--password P]\n";
    return 2;
}

int fail(const std::string& message) {
    std::cerr << "capturedemo: " << message << "\n";
    return 1;
}

std::string bareName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

} // namespace

int runReportCommand(int argc, char** args) {
    if (argc < 3) {
        return usage();
    }
    const std::string what = args[0];
    const std::string log = args[1];
    const std::string out = args[2];
    if (what == "xml" && argc == 3) {
        const hj::reports::LogFile file(log, true);
        if (!file.isValid()) {
            return fail(file.errorString());
        }
        std::string error;
        return file.SaveXMLToFile(out, &error) ? 0 : fail(error);
    }
    if (what == "zip" && (argc == 3 || (argc == 5 && std::strcmp(args[3], "--password") == 0))) {
        hj::reports::ZipWriter zip(out, argc == 5 ? args[4] : "");
        if (!zip.isOpen()) {
            return fail(zip.errorString());
        }
        if (!zip.addFile(log, bareName(log))) {
            zip.finish();
            return fail(zip.errorString());
        }
        return zip.finish() ? 0 : fail(zip.errorString());
    }
    return usage();
}
