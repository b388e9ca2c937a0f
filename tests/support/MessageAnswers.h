#pragma once

#include "platform/ui/MessageBox.h"

#include <QStringList>
#include <vector>

namespace hj::test {

// Records every message box and answers with `answer` (Ok when the box has no such button);
// answers put in `script` are given first, one per box, in order.
// Tests that use it link the platform's ui target.
class Messages {
public:
    explicit Messages(QMessageBox::StandardButton defaultAnswer = QMessageBox::Yes) : answer(defaultAnswer) {
        m_old = hj::platform::ui::setMessageHook([this](const hj::platform::ui::MessageRequest& r) {
            seen.push_back(r);
            QMessageBox::StandardButton a = answer;
            if (!script.empty()) {
                a = script.front();
                script.erase(script.begin());
            }
            return r.buttons.testFlag(a) ? a : QMessageBox::Ok;
        });
    }
    ~Messages() { hj::platform::ui::setMessageHook(std::move(m_old)); }

    QStringList texts() const {
        QStringList t;
        for (const auto& r : seen) {
            t.append(r.text);
        }
        return t;
    }

    std::vector<hj::platform::ui::MessageRequest> seen;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    std::vector<QMessageBox::StandardButton> script;

private:
    hj::platform::ui::MessageHook m_old;
};

} // namespace hj::test
