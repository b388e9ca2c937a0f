#pragma once

#include "capture/Dispatcher.h"
#include "capture/Events.h"
#include "capture/TrapModuleOptions.h"
#include "reports/delivery/ReportDelivery.h"

#include <memory>
#include <string>

namespace hj::reports {

// Where delivery meets the rest of the program: its settings, its events and the request
// of a report that a handling (or the reporter program) has shown. Not for fault handlers.

// What the options do not hold, from the section [Delivery] of the capture layer's settings
// file (FaultTrap.ini; `iniPath` empty: the default one). Keys, all optional:
// CaFile (trusted authorities for SMTP and HTTPS besides the system's), RequireTls,
// AllowAuthWithoutTls, AllowPlainWebLogin (0/1), PublicDnsFallback (1), KeptZipFolder,
// KeptZips (10). Missing keys keep the safe defaults of DeliverySettings.
DeliverySettings LoadDeliverySettings(const std::string& iniPath = {});

// The program's events (capture/Events.h) as a delivery raises them: the attached-files,
// action (4-7, the flag is the go-ahead), error (5, 7; the flag asks for a retry) and
// custom web-field ("name=value" lines) events, for the exception set with setRecord.
// Thread safety: one delivery at a time (the sender serialises them).
class ProgramDeliveryEvents : public DeliveryEvents {
public:
    void setRecord(const capture::ExceptionInfo& record);

    void attachedFilesRequest(std::vector<std::string>& files) override;
    void exceptionAction(DeliveryAction action, bool& goAhead) override;
    void exceptionError(DeliveryError error, bool& retry) override;
    void customWebFields(std::vector<std::pair<std::string, std::string>>& fields) override;

private:
    void raise(capture::TrapEvent event, capture::TrapEventArgs& args);

    capture::ExceptionInfo m_record;
    bool m_hasRecord = false;
};

// The request of one shown report: its text as the user left it (the e-mail row, the
// reproduce text), the options' report files beside the log, the log's whole text when
// the mail carries it, the exception's time, message and the computer's name.
std::shared_ptr<DeliveryRequest> MakeDeliveryRequest(const capture::TrapModuleOptions& options,
                                                     const ReportDetails& details, std::time_t exceptionTime,
                                                     const HandlingState& state);

} // namespace hj::reports
