/*
 * Ties a page's option controls to the template store behind the print host. The template name is
 * read through the callback at every call, so each load or write goes to the template chosen at
 * that moment. load selects that template and lets the document read its options; the option
 * helpers connect control signals to write. Nothing is written while there is no print host, no
 * template name or a live Applying guard, so loaded options can be put onto the controls without
 * being written back.
 */
#include "mainwindow/pages/PageOptions.h"

#include "mainwindow/PageContext.h"
#include "mainwindow/PrintHost.h"
#include "platform/ui/MessageBox.h"
#include "templates/TemplateStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>

namespace hj::mainwindow::pages {

using hj::platform::ui::MsgIcon;

PageOptions::PageOptions(PageContext& context, std::function<QString()> templateName, QWidget* owner)
    : QObject(owner), m_context(context), m_templateName(std::move(templateName)), m_owner(owner) {}

void PageOptions::warn(const QString& text) const {
    hj::platform::ui::showMessage(text, MsgIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton,
                                  m_owner->window());
}

// Returns false without a message when there is no print host or template. A failed selection
// shows its error only if it left one. A failed AfterModelLoad is shown, yet load still returns
// true with `options` as the document filled it.
bool PageOptions::load(hj::templates::ModelKind kind, hj::templates::ModelOptions& options) {
    const QString name = m_templateName();
    if (!m_context.print || name.isEmpty()) {
        return false;
    }
    QString error;
    if (!m_context.print->selectModel(name, kind, &error)) {
        if (!error.isEmpty()) {
            warn(error);
        }
        return false;
    }
    hj::templates::TemplateDocument& doc = m_context.print->document();
    if (!doc.AfterModelLoad(options)) {
        warn(doc.errorString());
    }
    return true;
}

void PageOptions::write(int kind, const QString& key, const QVariant& value) {
    const QString name = m_templateName();
    if (!m_context.print || name.isEmpty() || m_applying) {
        return;
    }
    hj::templates::TemplateStore& store = m_context.print->document().store();
    // The option is written under the template's name; a failure shows the store's error and
    // changes nothing else.
    if (!store.WriteModelOption(name, kind, key, value)) {
        warn(store.errorString());
    }
}

void PageOptions::boolOption(QCheckBox* box, const QString& key, std::function<void(bool)> then) {
    // clicked: the user's click or key only, never setChecked.
    connect(box, &QCheckBox::clicked, this, [this, key, then = std::move(then)](bool checked) {
        // `then` runs after the write even when the write was skipped or failed.
        write(hj::templates::TemplateStore::OptionBool, key, checked);
        if (then) {
            then(checked);
        }
    });
}

void PageOptions::countOption(QSpinBox* spin, const QString& key) {
    // Only the user's typing or stepping: the focus is in the spin edit then.
    connect(spin, &QSpinBox::valueChanged, this, [this, spin, key](int value) {
        if (spin->hasFocus()) {
            write(hj::templates::TemplateStore::OptionInteger, key, value);
        }
    });
}

void PageOptions::indexOption(QComboBox* combo, const QString& key, std::function<void(int)> then) {
    // activated fires only on the user's choice, not on setCurrentIndex; the option stores the
    // item's index, not its text.
    connect(combo, &QComboBox::activated, this, [this, key, then = std::move(then)](int index) {
        write(hj::templates::TemplateStore::OptionInteger, key, index);
        if (then) {
            then(index);
        }
    });
}

} // namespace hj::mainwindow::pages
