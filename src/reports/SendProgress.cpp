/*
 * Tracks the progress of one report delivery and forwards it to an optional view, with every
 * change made under a single mutex. Senders set the message numbering, then report step texts and
 * positions. The SMTP and upload callbacks map their own figures onto the same 0-100 position,
 * which setPositionLocked caps and never lets fall. The last text and position are kept so they
 * can be read back from any thread.
 */
#include "reports/SendProgress.h"

#include <algorithm>

namespace hj::reports {

namespace {
enum Text : int {
    // Text numbers passed to GetCustomizedExpandedText for the step prefix and the SMTP stages.
    kMessage = 111,
    kConnecting = 114,
    kConnected = 115,
    kSending = 116,
};
} // namespace

SendProgress::SendProgress(const capture::TrapModuleOptions& options, SendProgressView* view)
    : m_options(options), m_view(view) {}

bool SendProgress::wanted(const capture::TrapModuleOptions& options, const HandlingState& state,
                          bool dialogsPossible) {
    // All four conditions must hold; either an e-mail or a web send method is enough.
    return (options.SendOptions() & sendflag::ShowSendDialog) != 0 &&
           (options.EMailMethod() != 0 || options.WebMethod() != 0) && dialogsPossible && !state.dialogFailed;
}

void SendProgress::setMessage(int number, int count) {
    std::lock_guard lock(m_lock);
    m_messageNumber = number;
    m_messageCount = count;
}

void SendProgress::SetSendDialogStep(const std::string& text) {
    std::lock_guard lock(m_lock);
    // With message 1 of 2 and text "Sending" this gives the text of kMessage followed by " 1/2:
    // Sending".
    m_text = m_options.GetCustomizedExpandedText(kMessage) + " " + std::to_string(m_messageNumber) + "/" +
             std::to_string(m_messageCount) + ": " + text;
    if (m_view) {
        m_view->showText(m_text);
    }
}

void SendProgress::SetSendDialogText(const std::string& text) {
    std::lock_guard lock(m_lock);
    m_text = text;
    if (m_view) {
        m_view->showText(m_text);
    }
}

void SendProgress::setPositionLocked(int position) {
    // Capped before the comparison, so after 100 everything is ignored. A negative step is ignored
    // too: at 60, a step of -10 asks for 50, which is below 60.
    position = std::min(position, 100);
    if (position < m_position) {
        return;
    }
    m_position = position;
    if (m_view) {
        m_view->showPosition(m_position);
    }
}

void SendProgress::SetSendDialogProgress(int position) {
    std::lock_guard lock(m_lock);
    setPositionLocked(position);
}

void SendProgress::StepSendDialogProgress(int step) {
    std::lock_guard lock(m_lock);
    // m_position is read under the same lock that applies the step, so concurrent steps add up.
    setPositionLocked(m_position + step);
}

void SendProgress::SetSendDialogPercent(std::uint64_t done, std::uint64_t total) {
    // Checked before locking, so a zero total neither divides by zero nor changes anything.
    if (total == 0) {
        return;
    }
    std::lock_guard lock(m_lock);
    // done is clamped to total and the result truncates: 3 of 4 gives 75, and 5 of 4 gives 100.
    setPositionLocked(static_cast<int>(std::min<std::uint64_t>(done, total) * 100 / total));
}

void SendProgress::ReportSMTPProgress(int state, std::uint64_t total, std::uint64_t done) {
    switch (state) {
    case 0:
        // Resets only the first time, because a position already above 0 never moves back.
        SetSendDialogProgress(0);
        SetSendDialogText(m_options.GetCustomizedExpandedText(kConnecting));
        break;
    case 1:
        SetSendDialogText(m_options.GetCustomizedExpandedText(kConnected));
        break;
    case 2:
        SetSendDialogText(m_options.GetCustomizedExpandedText(kSending));
        if (total > 0) {
            // Rounds half up, unlike SetSendDialogPercent: 1 of 3 gives (200 + 3) / 6 = 33, and 2
            // of 3 gives 403 / 6 = 67. Each call here takes the lock separately through the public
            // setters.
            SetSendDialogProgress(static_cast<int>((std::min(done, total) * 200 + total) / (2 * total)));
        }
        break;
    default:
        break;
    }
}

void SendProgress::CloseSendDialog() {
    std::lock_guard lock(m_lock);
    if (m_view) {
        m_view->closeView();
    }
}

int SendProgress::position() const {
    std::lock_guard lock(m_lock);
    return m_position;
}

std::string SendProgress::text() const {
    std::lock_guard lock(m_lock);
    return m_text;
}

} // namespace hj::reports
