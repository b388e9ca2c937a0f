#pragma once

#include "capture/ProgramData.h"
#include "capture/TrapModuleOptions.h"
#include "files/IniProfile.h"
#include "reports/DialogModel.h"
#include "support/ScratchDir.h"

namespace hj::test {

// The dialogs' model over the program's own options, a handling and a report, with a
// settings file of its own.
struct DialogFixture {
    DialogFixture() { capture::loadProgramOptions(options); }

    ScratchDir dir;
    capture::TrapModuleOptions options;
    reports::HandlingState state;
    reports::ReportDetails details;
    reports::ExceptionDialogModel model{options, state, details, nullptr, dir.file("FaultTrap.ini")};

    std::string ini(const char* section, const char* key) const {
        return files::ReadIniString(dir.file("FaultTrap.ini"), section, key, "<none>");
    }

    // The main thread stopped in the cheque page's print: program and library rows.
    static reports::CallStackGroup printingThread() {
        reports::CallStackGroup thread;
        thread.role = reports::ThreadRole::Exception;
        thread.threadId = 4711;
        thread.priority = "Normal";
        thread.mainThread = true;
        thread.running = true;
        thread.caller = true;
        thread.rows.push_back({{"0045A1B2", "Brevanta", "ChequePage", "MainWindow", "printCheque", "212[3]"},
                               capture::ModuleKind::Program,
                               false});
        thread.rows.push_back(
            {{"7F00AA10", "libQt6Core.so.6", "", "", "", ""}, capture::ModuleKind::Library, false});
        return thread;
    }
};

} // namespace hj::test
