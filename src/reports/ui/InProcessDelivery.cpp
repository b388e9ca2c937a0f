// The delivery in this process: kept apart from the follow-up so that a program that
// delivers through the reporter program does not link the senders.
#include "reports/delivery/ProgramDelivery.h"
#include "reports/ui/DialogHandOver.h"
#include "reports/ui/HandlingFollowUp.h"

namespace hj::reports::ui {

namespace {

class InProcessDelivery : public FollowUpDelivery {
public:
    explicit InProcessDelivery(const DeliverySettings& settings)
        : m_sender(settings, &m_events, &m_windows) {}

    std::uint8_t deliver(const capture::TrapModuleOptions& options, const ReportDetails& details,
                         const HandlingState& state, std::time_t exceptionTime, bool inRaisingThread,
                         DeliveryEnd end) override {
        if (const capture::ExceptionInfo* record = capture::currentExceptionRecord(); record != nullptr) {
            m_events.setRecord(*record);
        }
        m_sender.SendReport(MakeDeliveryRequest(options, details, exceptionTime, state), inRaisingThread,
                            end);
        return 0; // the sender ends the program when asked, after the delivery
    }
    bool waitIdle(std::chrono::milliseconds timeout) override { return m_sender.waitIdle(timeout); }
    bool attachesScreenshot() const override { return true; }

private:
    ProgramDeliveryEvents m_events;
    SendWindows m_windows;
    ReportSender m_sender;
};

} // namespace

std::unique_ptr<FollowUpDelivery> MakeInProcessDelivery(const DeliverySettings& settings) {
    return std::make_unique<InProcessDelivery>(settings);
}

} // namespace hj::reports::ui
