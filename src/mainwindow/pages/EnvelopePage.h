/*
 * Declares the envelope page. It exposes the widget members, the overrides through which the flow
 * base class finds the template combo, own-unit combo, batch spin box and buttons, and the hooks
 * for printing, logging and task saving. The helper objects are held as raw pointers that
 * connectPage creates with the page as Qt parent, plus a TaskBinding owned through unique_ptr. The
 * page has no date fields and no bill number.
 */
#pragma once

#include "mainwindow/TaskBinding.h"
#include "mainwindow/pages/FlowPage.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace hj::mainwindow::pages {

// These helpers are used here only through pointers, so forward declarations are enough.
class AddressParty;
class PageOptions;
class UnitColumns;

// 信封类: the envelope; the sender unit is the own unit. No bill number.
class EnvelopePage : public FlowPage {
    Q_OBJECT
public:
    explicit EnvelopePage(QWidget* parent = nullptr);
    ~EnvelopePage() override;

    BillPageIndex pageIndex() const override { return PageEnvelope; }
    QString kindName() const override;
    QComboBox* templateCombo() const override { return CmbLetterList; }
    QComboBox* ownUnitCombo() const override { return CmbLetterJxrDw; }
    // The envelope has no date field, so the base class gets an empty list.
    QList<QLineEdit*> dateEdits() const override { return {}; }
    void CmbListChange() override;
    void reloadLists() override;
    QSpinBox* taskSpin() const override { return SeLetterTsk; }
    QPushButton* taskButton() const override { return BtnLetterTskSave; }
    QPushButton* printButton() const override { return BtnLetterPrn; }

    hj::templates::layouts::EnvelopeInput fields() const;
    // MakeLetterLogLine (print date and time left empty).
    hj::records::EnvelopeLogRecord MakeLetterLogLine() const;
    // LoadLetterUnitCombos: the unit and person combos list the address book.
    void LoadUnitCombos();
    // CmbLetterJxrDwSelect: the sender from address-book line `line`.
    void CmbLetterJxrDwSelect(int line);
    // Both return null until connectPage has run.
    AddressParty* receiver() const { return m_receiver; }
    AddressParty* sender() const { return m_sender; }

    QComboBox* CmbLetterList;
    // Recipient (收件人).
    QComboBox* CmbLetterSxrDw;
    QComboBox* CmbLetterSxrBm;
    QComboBox* CmbLetterSxrXm;
    QComboBox* CmbLetterSxrCw;
    QComboBox* CmbLetterSxrSy;
    QLineEdit* EdtLetterSxrZip;
    QLineEdit* EdtLetterSxrSs;
    QLineEdit* EdtLetterSxrDs;
    QLineEdit* EdtLetterSxrQx;
    QLineEdit* EdtLetterSxrAdd;
    // Sender (寄件人).
    QComboBox* CmbLetterJxrDw;
    QComboBox* CmbLetterJxrMc;
    QLineEdit* EdtLetterJxrZip;
    QLineEdit* EdtLetterJxrSs;
    QLineEdit* EdtLetterJxrDs;
    QLineEdit* EdtLetterJxrQx;
    QLineEdit* EdtLetterJxrAdd;
    // Message, shown while the template uses it.
    QCheckBox* ChbLetterUseLy;
    QPlainTextEdit* MmLetterLy;
    // Batch run and buttons.
    QGroupBox* GroupBoxLetterTsk;
    QSpinBox* SeLetterTsk;
    QLabel* LblAllTsk;
    QPushButton* BtnLetterPrn;
    QPushButton* BtnLetterTskSave;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    hj::templates::ModelKind modelKind() const override;
    QString billWord() const override;
    hj::templates::layouts::BillInput billInput() const override;
    AfterPrintSteps afterPrintSteps() const override;
    void afterPrintApplied(const AfterPrintResult& result) override;
    // Nothing runs at this step; the reload after printing happens in afterPrintApplied.
    void afterPrintDone() override {}
    TaskBinding* currentTaskBinding() const override { return m_task.get(); }
    void afterTaskSaved() override;
    void connectPage() override;

private:
    // All four stay null until connectPage creates them with the page as their Qt parent, which
    // then deletes them. Methods that can run earlier check for null.
    PageOptions* m_options = nullptr;
    UnitColumns* m_units = nullptr;
    AddressParty* m_receiver = nullptr;
    AddressParty* m_sender = nullptr;
    // m_task is created in connectPage, so currentTaskBinding returns null before that.
    std::unique_ptr<TaskBinding> m_task;
};

} // namespace hj::mainwindow::pages
