#pragma once

#include "capture/TrapModuleOptions.h"
#include "reports/DialogModel.h"
#include "reports/SendProgress.h"
#include "reports/ui/TrapDialog.h"

#include <memory>

class QLabel;
class QProgressBar;

namespace hj::reports::ui {

// The send window: the step of the delivery and a bar that never moves back. Either
// centred and kept in front, or in the bottom-right corner of the work area without
// taking the focus. As a SendProgressView it may be called from any thread; the calls
// are carried out on the window's thread.
class SendDialog : public TrapDialog, public SendProgressView {
    Q_OBJECT
public:
    SendDialog(const capture::TrapModuleOptions& options, bool centred, QWidget* parent = nullptr);

    void showText(const std::string& text) override;
    void showPosition(int percent) override;
    void closeView() override;

    QLabel* stepLabel() const { return m_step; }
    QProgressBar* bar() const { return m_bar; }

private:
    void setPosition(int percent);

    QLabel* m_step = nullptr;
    QProgressBar* m_bar = nullptr;
};

// Opens the send window when SendProgress::wanted says so, else returns nullptr and marks
// the handling as painted, so that later steps do not wait for a window. GUI thread only.
std::unique_ptr<SendDialog> ShowSendDialog(const capture::TrapModuleOptions& options, HandlingState& state,
                                           bool dialogsPossible, bool centred);

} // namespace hj::reports::ui
