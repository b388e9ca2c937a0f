#pragma once

#include "templates/ModelKinds.h"
#include "templates/ModelOptions.h"

#include <QObject>
#include <QVariant>
#include <functional>

class QCheckBox;
class QComboBox;
class QSpinBox;
class QWidget;

namespace hj::mainwindow {
struct PageContext;
}

namespace hj::mainwindow::pages {

// The template options of one page: loading the page's template with its stored options
// (which writes nothing the user did not change), and the option controls that write
// their key into the template's [选项设置] only on the user's own change, and never
// while no template is chosen.
class PageOptions : public QObject {
    Q_OBJECT
public:
    PageOptions(PageContext& context, std::function<QString()> templateName, QWidget* owner);

    // Loads the page's template into the print window (unless it holds it) and reads its
    // options. False with the message shown when it could not be loaded; `options` then
    // holds what could be read.
    bool load(hj::templates::ModelKind kind, hj::templates::ModelOptions& options);

    // Writes one option (TemplateStore::OptionKind); a failure is shown.
    void write(int kind, const QString& key, const QVariant& value);
    // Controls that write their option on the user's change, then run `then`.
    void boolOption(QCheckBox* box, const QString& key, std::function<void(bool)> then = {});
    void countOption(QSpinBox* spin, const QString& key);
    void indexOption(QComboBox* combo, const QString& key, std::function<void(int)> then = {});

    // While options are put onto the page nothing is written.
    class Applying {
    public:
        explicit Applying(PageOptions& options) : m_options(options) { m_options.m_applying = true; }
        ~Applying() { m_options.m_applying = false; }
        Applying(const Applying&) = delete;
        Applying& operator=(const Applying&) = delete;

    private:
        PageOptions& m_options;
    };
    bool isApplying() const { return m_applying; }

private:
    void warn(const QString& text) const;

    PageContext& m_context;
    std::function<QString()> m_templateName;
    QWidget* m_owner;
    bool m_applying = false;
};

} // namespace hj::mainwindow::pages
