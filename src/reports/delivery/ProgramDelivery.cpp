/*
 * Connects the delivery layer to the settings file and to the program's event handlers.
 * LoadDeliverySettings reads the Delivery section. ProgramDeliveryEvents turns each delivery
 * callback into a TrapEventArgs, raises the event with its stored exception record in place, and
 * copies the handler's answer back. MakeDeliveryRequest gathers what a delivery needs from the
 * options, the report text and the handling state. For handlers to see a record when no handling
 * is under way, setRecord must be called before any event is raised.
 */
#include "reports/delivery/ProgramDelivery.h"

#include "capture/Events.h"
#include "capture/TrapCore.h"
#include "files/IniProfile.h"
#include "reports/ReportLog.h"

namespace hj::reports {

namespace {
constexpr const char* kSection = "Delivery";
} // namespace

DeliverySettings LoadDeliverySettings(const std::string& iniPath) {
    // An empty path means the default FaultTrap.ini from settingsFilePath.
    const files::IniProfile ini(iniPath.empty() ? capture::settingsFilePath("FaultTrap.ini") : iniPath);
    DeliverySettings settings;
    const std::string ca = ini.readString(kSection, "CaFile", "");
    // One CaFile serves both the tls and the web settings.
    settings.tls.caFile = ca;
    settings.web.caFile = ca;
    // Each key missing from the file keeps the default of DeliverySettings.
    settings.requireTls = ini.readBool(kSection, "RequireTls", settings.requireTls);
    settings.allowAuthWithoutTls =
        ini.readBool(kSection, "AllowAuthWithoutTls", settings.allowAuthWithoutTls);
    settings.web.allowPlainLogin = ini.readBool(kSection, "AllowPlainWebLogin", settings.web.allowPlainLogin);
    settings.mx.publicFallback = ini.readBool(kSection, "PublicDnsFallback", settings.mx.publicFallback);
    settings.keptZipFolder = ini.readString(kSection, "KeptZipFolder", "");
    settings.keptZipLimit = static_cast<int>(ini.readInteger(kSection, "KeptZips", settings.keptZipLimit));
    return settings;
}

void ProgramDeliveryEvents::setRecord(const capture::ExceptionInfo& record) {
    m_record = record;
    // Pointers into the handling's storage end with it; the events need only the facts.
    m_record.stack = nullptr;
    m_record.stackCopy = nullptr;
    m_record.object = nullptr;
    m_hasRecord = true;
}

void ProgramDeliveryEvents::raise(capture::TrapEvent event, capture::TrapEventArgs& args) {
    // The events pass the record of the exception on; a delivery thread may run after the
    // handling has ended, so it brings its own copy.
    const capture::ExceptionInfo* const saved = capture::currentExceptionRecord();
    if (saved == nullptr && m_hasRecord) {
        // The copy is installed only when no record is current, so a running handling keeps its
        // own; restoring saved afterwards clears it again.
        capture::setCurrentExceptionRecord(&m_record);
    }
    capture::RaiseEvent(event, args);
    capture::setCurrentExceptionRecord(saved);
}

void ProgramDeliveryEvents::attachedFilesRequest(std::vector<std::string>& files) {
    capture::TrapEventArgs args;
    // Handlers get the current list and may change it; their list replaces the caller's.
    args.list = files;
    raise(capture::TrapEvent::AttachedFilesRequest, args);
    files = std::move(args.list);
}

void ProgramDeliveryEvents::exceptionAction(DeliveryAction action, bool& goAhead) {
    capture::TrapEventArgs args;
    args.action = static_cast<int>(action);
    // flag goes both ways: the caller's goAhead is the default, which a handler may overturn.
    args.flag = goAhead;
    raise(capture::TrapEvent::ActionNotify, args);
    goAhead = args.flag;
}

void ProgramDeliveryEvents::exceptionError(DeliveryError error, bool& retry) {
    capture::TrapEventArgs args;
    args.action = static_cast<int>(error);
    args.flag = retry;
    raise(capture::TrapEvent::ErrorNotify, args);
    retry = args.flag;
}

void ProgramDeliveryEvents::customWebFields(std::vector<std::pair<std::string, std::string>>& fields) {
    capture::TrapEventArgs args;
    raise(capture::TrapEvent::CustomWebFieldsRequest, args);
    for (const std::string& line : args.list) {
        // Each "name=value" line splits at its first "=", so "a=b=c" gives ("a", "b=c"); lines
        // without "=", or starting with it, are dropped. The fields are appended to what the
        // caller already has.
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos && eq > 0) {
            fields.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
    }
}

std::shared_ptr<DeliveryRequest> MakeDeliveryRequest(const capture::TrapModuleOptions& options,
                                                     const ReportDetails& details, std::time_t exceptionTime,
                                                     const HandlingState& state) {
    auto request = std::make_shared<DeliveryRequest>(options);
    const std::string logFile = options.GetLogFileName();
    // The screenshot the user left ticked was saved under this name before the delivery.
    request->files =
        reportFileNames(options, logFile, state.screenshotRequested, false, options.ModuleHandle());
    request->reportText = details.sentText;
    if (options.LogTextInMail()) {
        // logText stays empty unless the options ask for it.
        request->logText = LoadTextFile(logFile);
    }
    request->exceptionTime = exceptionTime;
    request->computerName = capture::GetComputerName();
    request->exceptionMessage = details.exceptionMessage;
    // These fields are read back from the sent report text by their row keys, so they match what
    // the receiver sees.
    request->exceptionModule = reportFieldValue(details.sentText, kModuleNameRow);
    request->appVersion = reportFieldValue(details.sentText, "1.3");
    request->osType = reportFieldValue(details.sentText, "6.1");
    request->osBuild = reportFieldValue(details.sentText, "6.2");
    request->dialogFailed = state.dialogFailed;
    return request;
}

} // namespace hj::reports
