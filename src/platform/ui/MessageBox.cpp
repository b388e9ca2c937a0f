/*
 * Runs every message box of the program through runBox. If a hook is installed it answers instead
 * of a window. Otherwise runBox builds a QMessageBox with the program's caption or the given one,
 * Chinese button texts, a default button and a minimum width. The hook lives in a function-local
 * static, so setMessageHook and runBox share one hook across the program.
 */
#include "platform/ui/MessageBox.h"

#include "platform/ui/ScreenFit.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGridLayout>
#include <utility>

namespace hj::platform::ui {

namespace {
MessageHook& hook() {
    static MessageHook h;
    return h;
}

QMessageBox::Icon toQt(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::Warning:
        return QMessageBox::Warning;
    case MsgIcon::Stop:
        return QMessageBox::Critical;
    case MsgIcon::Question:
        return QMessageBox::Question;
    }
    // Reached by none of the four listed icons; an out-of-range value gets no icon.
    return QMessageBox::NoIcon;
}
} // namespace

QString msgCaption() {
    return QStringLiteral("衡笺提示");
}

namespace {
QMessageBox::StandardButton runBox(const QString& caption, const QString& text, MsgIcon icon,
                                   QMessageBox::StandardButtons buttons,
                                   QMessageBox::StandardButton defaultButton, QWidget* parent, bool topMost) {
    if (hook()) {
        // The hook receives no default button, parent or topmost flag, and its answer is returned
        // as it is.
        return hook()(MessageRequest{text, icon, buttons, caption});
    }
    // Only a No button triggers this: a Yes/No box with no default gets No, while a box without No
    // keeps Qt's own choice.
    if (defaultButton == QMessageBox::NoButton && buttons.testFlag(QMessageBox::No)) {
        defaultButton = QMessageBox::No;
    }
    QMessageBox box(toQt(icon), caption.isEmpty() ? msgCaption() : caption, text, buttons,
                    shownDialogParent(parent));
    box.setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
    const std::pair<QMessageBox::StandardButton, const char16_t*> captions[] = {
        {QMessageBox::Ok, u"确定"},
        {QMessageBox::Cancel, u"取消"},
        {QMessageBox::Yes, u"是(&Y)"},
        {QMessageBox::No, u"否(&N)"}};
    // Only the buttons present in the box are relabelled; any other standard button keeps Qt's
    // text.
    for (const auto& [button, label] : captions) {
        if (QAbstractButton* b = box.button(button)) {
            b->setText(QString::fromUtf16(label));
        }
    }
    if (defaultButton != QMessageBox::NoButton) {
        box.setDefaultButton(defaultButton);
    }
    // A box with a short text would be narrower than its title bar needs: the window
    // manager would cut the caption to "…".
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        // Twice the width of the program's caption plus 160 pixels, measured even when the box has
        // a caption of its own. It is added as a spacer row across all columns, so it sets the
        // minimum width without adding height.
        const int width = QFontMetrics(box.font()).horizontalAdvance(msgCaption()) * 2 + 160;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    // The button value comes back from exec() as an int and is cast back to the button type.
    return QMessageBox::StandardButton(box.exec());
}
} // namespace

QMessageBox::StandardButton showMessage(const QString& text, MsgIcon icon,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton, QWidget* parent) {
    return runBox(QString(), text, icon, buttons, defaultButton, parent, false);
}

QMessageBox::StandardButton showCaptionedMessage(const QString& caption, const QString& text, MsgIcon icon,
                                                 bool topMost, QWidget* parent) {
    return runBox(caption, text, icon, QMessageBox::Ok, QMessageBox::NoButton, parent, topMost);
}

MessageHook setMessageHook(MessageHook h) {
    MessageHook old = std::move(hook());
    hook() = std::move(h);
    return old;
}

} // namespace hj::platform::ui
