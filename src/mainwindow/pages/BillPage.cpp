#include "mainwindow/pages/BillPage.h"

#include "mainwindow/MainModel.h"
#include "mainwindow/pages/BillNumberBox.h"

#include <QComboBox>
#include <QLineEdit>

namespace hj::mainwindow::pages {

BillPage::~BillPage() = default;

PageNumber BillPage::billNumber() const {
    QWidget* edit = billNumberEdit();
    if (auto* box = qobject_cast<BillNumberBox*>(edit)) {
        return {PageNumber::Integer, box->number().text()};
    }
    if (auto* line = qobject_cast<QLineEdit*>(edit)) {
        return {PageNumber::Text, line->text()};
    }
    return {};
}

void BillPage::setBillNumber(const QString& stored) {
    QWidget* edit = billNumberEdit();
    if (auto* box = qobject_cast<BillNumberBox*>(edit)) {
        box->setNumber(hj::templates::BillNumber(stored));
    } else if (auto* line = qobject_cast<QLineEdit*>(edit)) {
        line->setText(stored);
    }
}

void BillPage::rememberLoaded(const QString& templateName) {
    m_loadedTemplate = templateName;
    m_loadedNumber = billNumber();
    const QComboBox* own = ownUnitCombo();
    m_loadedOwnUnit = own ? own->currentIndex() : -1;
}

bool BillPage::changedState(PageStateEntry& entry) const {
    if (m_loadedTemplate.isEmpty()) {
        return false; // nothing loaded, so nothing of the page belongs to a template
    }
    entry = PageStateEntry();
    entry.templateName = m_loadedTemplate;
    const PageNumber number = billNumber();
    if (number.kind != PageNumber::None && !(number == m_loadedNumber)) {
        entry.number = number.text;
    }
    if (const QComboBox* own = ownUnitCombo(); own && own->currentIndex() != m_loadedOwnUnit) {
        entry.ownUnit = own->currentIndex();
    }
    return entry.number || entry.ownUnit;
}

void BillPage::saveChangedState(MainModel& model) {
    PageStateEntry entry;
    if (changedState(entry) && model.savePageStates({entry}, nullptr)) {
        rememberLoaded(m_loadedTemplate);
    }
}

} // namespace hj::mainwindow::pages
