#pragma once

#include "capture/CentralHandler.h"
#include "capture/GuiHandOver.h"
#include "reports/DialogModel.h"
#include "reports/delivery/ReportDelivery.h"
#include "reports/delivery/TooManyErrorsRule.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

namespace hj::reports::ui {

// How a report the user agreed to send is delivered. `end` is what is to follow the
// delivery (the user's, the filter's or the too-many-errors rule's end of the program).
// Returns what the handler is to carry out now: 0 nothing (the delivery ends the program
// itself, or nothing was asked), 1 terminate, 2 restart.
class FollowUpDelivery {
public:
    virtual ~FollowUpDelivery() = default;
    virtual std::uint8_t deliver(const capture::TrapModuleOptions& options, const ReportDetails& details,
                                 const HandlingState& state, std::time_t exceptionTime, bool inRaisingThread,
                                 DeliveryEnd end) = 0;
    // Waits for a delivery still running; true when none is left.
    virtual bool waitIdle(std::chrono::milliseconds timeout) = 0;
    // Whether it sends the screenshot file the handling saves before delivering.
    virtual bool attachesScreenshot() const { return false; }
};

// Starts the reporter program with arguments (the program first); the child's id, or -1.
// Tests replace it.
using ReporterStarter = std::function<pid_t(const std::vector<std::string>& argv)>;
// posix_spawn in a process group of its own.
pid_t StartReporter(const std::vector<std::string>& argv);

// Delivers in this process: one ReportSender for the process (a thread of its own when the
// options ask), the program's events, the send window on the GUI thread. It links the
// senders and the TLS and zip libraries behind them.
std::unique_ptr<FollowUpDelivery> MakeInProcessDelivery(const DeliverySettings& settings);

// Delivers through the reporter program ("Reporter --send --report FILE"), which sends the
// report as the user left it with the program's options and delivery settings: the
// program itself then never loads the senders' TLS and zip libraries. When the program is
// to end afterwards, the delivery is waited for (bounded by `endWait`) first.
class ReporterDelivery : public FollowUpDelivery {
public:
    ReporterDelivery(std::string reporterProgram,
                     std::chrono::milliseconds endWait = std::chrono::minutes(5));
    std::uint8_t deliver(const capture::TrapModuleOptions& options, const ReportDetails& details,
                         const HandlingState& state, std::time_t exceptionTime, bool inRaisingThread,
                         DeliveryEnd end) override;
    bool waitIdle(std::chrono::milliseconds timeout) override;
    // The ticked screenshot goes to the reporter program as a file of its own.
    bool attachesScreenshot() const override { return true; }
    void setStarter(ReporterStarter starter) { m_starter = std::move(starter); }

private:
    std::string m_program;
    std::chrono::milliseconds m_endWait;
    ReporterStarter m_starter;
};

// What follows a stored report in this program (capture::ReportFollowUp): the exception
// dialogs on the GUI thread, then the delivery of the report when it may be sent.
//
// In this order, on the handling thread: the exception is recorded with the
// too-many-errors rule; the dialog type chosen for the handling is kept (the dialogs reset
// it); the dialogs are shown on the GUI thread (ShowDialogsOnGuiThread, a bounded wait for
// the GUI thread to take them up). When the GUI thread does not take them up (hung, or
// faulted) or there is none, and always for a fatal exception (the process ends after
// it), the stored report is handed to the reporter program ("Reporter --frozen PID
// --report FILE"), which shows the same dialogs and delivers; nothing is sent from here
// then. For a fatal exception the file also says that the program ends by itself and
// holds its restart (Restart.h), which the reporter starts when the clerk asks for it; the
// program stays until the reporter has read it from /proc (bounded by the fault's handling). The
// report goes to the clipboard when the user ticked the copy box. A report the user
// agreed to send (ReportSendConsented) goes to the delivery, followed by the end of the program when the
// user, the filter or the rule asks for it. Otherwise the handler is told what to end.
// A hang is left to the watchdog, which starts the reporter program itself; a leak report
// to the layer's shutdown, which hands the leak list to it.
//
// Make it on the GUI thread before installing it (setReportFollowUp), and call
// waitIdle() before the window system goes away.
class HandlingFollowUp : public capture::ReportFollowUp {
public:
    struct Settings {
        std::string reporterProgram; // empty: no hand-over
        std::chrono::milliseconds pickup{5000};
        std::string dialogSettingsPath; // empty: FaultTrap.ini of the capture layer
    };

    // The rule's count and minutes come from `options` (the options in force at start).
    HandlingFollowUp(Settings settings, const capture::TrapModuleOptions& options,
                     std::unique_ptr<FollowUpDelivery> delivery);
    ~HandlingFollowUp() override;

    std::uint8_t followUp(const capture::ExceptionReport& report, const std::string& text, bool duplicate,
                          std::uint8_t filterAction) override;

    bool waitIdle(std::chrono::milliseconds timeout);
    void setReporterStarter(ReporterStarter starter) { m_starter = std::move(starter); }
    // How the last dialogs went (Done, or why the reporter program got them).
    capture::HandOverResult lastHandOver() const { return m_lastHandOver.load(); }
    const TooManyErrorsRule& rule() const { return m_rule; }

private:
    bool handToReporter(const capture::ExceptionReport& report, const std::string& text);

    Settings m_settings;
    TooManyErrorsRule m_rule;
    std::unique_ptr<FollowUpDelivery> m_delivery;
    ReporterStarter m_starter;
    int m_handled = 0;
    std::atomic<capture::HandOverResult> m_lastHandOver{capture::HandOverResult::Done};
};

} // namespace hj::reports::ui
