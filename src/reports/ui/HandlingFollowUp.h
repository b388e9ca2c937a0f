#pragma once

#include "capture/CentralHandler.h"
#include "capture/GuiHandOver.h"
#include "reports/delivery/ProgramDelivery.h"
#include "reports/delivery/ReportDelivery.h"
#include "reports/delivery/TooManyErrorsRule.h"
#include "reports/ui/DialogHandOver.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace hj::reports::ui {

// What follows a stored report in this program (capture::ReportFollowUp): the exception
// dialogs on the GUI thread, then the delivery of the report when it may be sent.
//
// In this order, on the handling thread: the exception is recorded with the
// too-many-errors rule; the dialog type chosen for the handling is kept (the dialogs reset
// it); the dialogs are shown on the GUI thread (ShowDialogsOnGuiThread, a bounded wait for
// the GUI thread to take them up). When the GUI thread does not take them up (hung, or
// the process is crashing in it) or there is none, the stored report is handed to the
// reporter program, which shows the same dialogs and delivers; nothing is sent from here
// then. A report the user agreed to send (ReportSendConsented) goes to the one sender of
// the process, which ends or restarts the program afterwards when the user, the filter or
// the rule asks for it. Otherwise the handler is told what to end.
// A hang is left to the watchdog, which starts the reporter program itself.
//
// Make it on the GUI thread before installing it (setReportFollowUp), and call
// waitIdle() before the window system goes away.
class HandlingFollowUp : public capture::ReportFollowUp {
public:
    struct Settings {
        DeliverySettings delivery;
        std::string reporterProgram; // empty: no hand-over
        std::chrono::milliseconds pickup{5000};
        std::string dialogSettingsPath; // empty: FaultTrap.ini of the capture layer
    };
    // Starts the reporter program on a report file; tests replace it.
    using ReporterStarter = std::function<bool(const std::string& program, const std::string& reportFile)>;

    // The rule's count and minutes come from `options` (the options in force at start).
    HandlingFollowUp(Settings settings, const capture::TrapModuleOptions& options);
    ~HandlingFollowUp() override;

    std::uint8_t followUp(const capture::ExceptionReport& report, const std::string& text, bool duplicate,
                          std::uint8_t filterAction) override;

    // Waits for a delivery thread still running; true when none is left.
    bool waitIdle(std::chrono::milliseconds timeout);
    void setReporterStarter(ReporterStarter starter) { m_starter = std::move(starter); }
    // How the last dialogs went (Done, or why the reporter program got them).
    capture::HandOverResult lastHandOver() const { return m_lastHandOver.load(); }
    const TooManyErrorsRule& rule() const { return m_rule; }

private:
    bool handToReporter(const capture::ExceptionReport& report, const std::string& text);

    Settings m_settings;
    ProgramDeliveryEvents m_events;
    SendWindows m_windows;
    TooManyErrorsRule m_rule;
    ReportSender m_sender;
    ReporterStarter m_starter;
    int m_handled = 0;
    std::atomic<capture::HandOverResult> m_lastHandOver{capture::HandOverResult::Done};
};

} // namespace hj::reports::ui
