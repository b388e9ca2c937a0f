#pragma once

#include "capture/TrapModuleOptions.h"
#include "reports/DialogModel.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace hj::reports {

// Where the progress of a delivery is shown (the send window of reports/ui). Calls come
// from the sending thread; an implementation hands them to its own thread.
class SendProgressView {
public:
    virtual ~SendProgressView() = default;
    virtual void showText(const std::string& text) = 0;
    virtual void showPosition(int percent) = 0;
    virtual void closeView() = 0;
};

// The progress of one delivery: the step text and a position 0-100 that never moves
// back. The senders report into it; it forwards to the view, when there is one (without
// one the senders run silently).
// Thread safety: all calls may come from any thread; they are serialised by a lock.
// Not for fault handlers.
class SendProgress {
public:
    SendProgress(const capture::TrapModuleOptions& options, SendProgressView* view);

    // Whether a send window is shown at all: the options ask for it, a send method is
    // configured, dialogs are possible for this exception and none has failed.
    static bool wanted(const capture::TrapModuleOptions& options, const HandlingState& state,
                       bool dialogsPossible);

    // Numbers the messages of the delivery for the step text.
    void setMessage(int number, int count);
    // "Message 1/2: " followed by the text.
    void SetSendDialogStep(const std::string& text);
    void SetSendDialogText(const std::string& text);
    // Ignored when below the current position; capped at 100.
    void SetSendDialogProgress(int position);
    void StepSendDialogProgress(int step);
    // done * 100 / total (the upload callback); nothing for a total of 0.
    void SetSendDialogPercent(std::uint64_t done, std::uint64_t total);
    // The SMTP client's progress: 0 connecting (position 0), 1 connected, 2 sending with
    // done / total as the position.
    void ReportSMTPProgress(int state, std::uint64_t total, std::uint64_t done);
    void CloseSendDialog();

    int position() const;
    std::string text() const;

private:
    void setPositionLocked(int position);

    const capture::TrapModuleOptions& m_options;
    SendProgressView* m_view;
    mutable std::mutex m_lock;
    int m_position = 0;
    int m_messageNumber = 1;
    int m_messageCount = 1;
    std::string m_text;
};

} // namespace hj::reports
