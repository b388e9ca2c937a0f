/*
 * Gives the bill pages their shared entry helpers. watchEntry hooks the calendar, amount, pinyin
 * and task widgets found under a given part. The event filter turns a left double click on a date
 * edit into today's date, turns a right click into a pop-up calendar, and shows the batch size
 * over the task spin. The bill number is read and written through whichever widget billNumberEdit
 * returns. The template, number and own unit are remembered as loaded, so that saveChangedState
 * stores only what has changed since.
 */
#include "mainwindow/pages/BillPage.h"

#include "mainwindow/FieldEntry.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/pages/BillNumberBox.h"
#include "platform/Gbk.h"
#include "platform/ui/Hint.h"
#include "platform/ui/InputDialog.h"
#include "platform/ui/MessageBox.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QSpinBox>
#include <algorithm>

namespace hj::mainwindow::pages {

BillPage::~BillPage() = default;

// ---- entry helpers ------------------------------------------------------------------

void BillPage::watchEntry(QWidget* part) {
    // Only widgets lying under `part` are hooked, so each page part can be passed in as it is
    // built.
    for (QLineEdit* edit : calendarEdits()) {
        if (part->isAncestorOf(edit)) {
            // The right button opens the calendar instead of the editor's menu.
            edit->setContextMenuPolicy(Qt::PreventContextMenu);
            edit->installEventFilter(this);
        }
    }
    for (QLineEdit* amount : previewedAmounts()) {
        if (part->isAncestorOf(amount)) {
            // Each edit shows the amount's formatted form in the status bar.
            connect(amount, &QLineEdit::textEdited, this, [this, amount] { EdtChkXxJeChange(amount); });
            hj::platform::ui::setHint(amount, QStringLiteral("输入小写数字,软件根据需要自动转换成大写"));
        }
    }
    for (QLineEdit* pinyin : pinyinEdits()) {
        if (part->isAncestorOf(pinyin)) {
            hj::platform::ui::setHint(pinyin,
                                      QStringLiteral("输入单位名称中关键字的拼音首字母，即可找到该单位"));
        }
    }
    if (QSpinBox* task = taskSpin(); task && part->isAncestorOf(task)) {
        task->installEventFilter(this);
    }
}

void BillPage::setStatus(const QString& text) const {
    // Without a context or status callback, this does nothing.
    if (m_context && m_context->setStatus) {
        m_context->setStatus(text);
    }
}

QString BillPage::dateFormat() const {
    // With no context, the format is yyyy-MM-dd.
    return m_context ? m_context->model->printSettings().dateFormat() : QStringLiteral("yyyy-MM-dd");
}

void BillPage::EdtChkXxJeChange(QLineEdit* edit) {
    const QString text = edit->text();
    // Empty text clears the status. Text that is not an amount leaves the previous status as it
    // was.
    if (text.isEmpty()) {
        setStatus(QString());
    } else if (FieldEntry::IsAmountText(text)) {
        setStatus(FieldEntry::formatAmount(text));
    }
}

void BillPage::EdtchkDateDblClick(QLineEdit* edit) {
    edit->setText(QDate::currentDate().toString(dateFormat()));
}

QPoint BillPage::calendarPlace(const QLineEdit* edit, const QSize& size) const {
    // The calendar is centred under the edit with a 2-pixel gap. For example, an edit 100 wide and
    // a calendar 250 wide put it 75 pixels to the left of the edit.
    const QPoint under = edit->mapToGlobal(QPoint(0, edit->height() + 2));
    return {under.x() - (size.width() - edit->width()) / 2, under.y()};
}

QString BillPage::calendarHint(const QLineEdit*) const {
    return QStringLiteral("双击,选择日期");
}

void BillPage::EdtchkDateMouseUp(QLineEdit* edit) {
    // The calendar is created once, on the first right click, and then reused for every date edit.
    if (!m_calendar) {
        // A pop-up of its own: nothing of the window clips it, and a click elsewhere or
        // Escape closes it.
        m_calendar = new QCalendarWidget(this);
        m_calendar->setObjectName(QStringLiteral("CalendarChk"));
        m_calendar->setWindowFlags(Qt::Popup);
        connect(m_calendar, &QCalendarWidget::activated, this, &BillPage::PutCalendarDate);
    }
    // The target is remembered so that PutCalendarDate knows which edit to fill.
    m_calendarTarget = edit;
    m_calendar->setToolTip(calendarHint(edit));
    m_calendar->setSelectedDate(QDate::currentDate());
    m_calendar->ensurePolished();
    m_calendar->adjustSize();
    placeCalendar(edit);
    m_calendar->show();
    // Shown, the calendar may have taken another size: placed again with it.
    placeCalendar(edit);
    m_calendar->raise();
    // The keys go to the calendar; the edit is left for the pop-up, not for another field,
    // so it is not checked now (a date that is no date is what the calendar mends).
    m_calendar->setFocus(Qt::PopupFocusReason);
}

void BillPage::placeCalendar(const QLineEdit* edit) {
    const QSize size = m_calendar->frameGeometry().size();
    QPoint at = calendarPlace(edit, size);
    // Whole on the screen: above the edit when there is no room under it, and moved in
    // from the screen's edges.
    if (const QScreen* screen = edit->screen()) {
        const QRect area = screen->availableGeometry();
        // When the calendar would overflow the bottom, it moves above the edit, again with a
        // 2-pixel gap.
        if (at.y() + size.height() > area.bottom() + 1) {
            at.setY(edit->mapToGlobal(QPoint(0, 0)).y() - size.height() - 2);
        }
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    }
    m_calendar->move(at);
}

void BillPage::PutCalendarDate() {
    if (!m_calendar) {
        return;
    }
    // The pop-up is hidden before the date is written. The text is written only if the target edit
    // still exists.
    m_calendar->hide();
    if (m_calendarTarget) {
        m_calendarTarget->setText(m_calendar->selectedDate().toString(dateFormat()));
        m_calendarTarget->setFocus();
    }
}

bool BillPage::EditStubLabel(const QString& prompt, QString& value) {
    QString typed = value;
    // `value` changes only when the dialog is accepted and the text encodes in GBK. Cancelling or
    // an unencodable character leaves it unchanged and returns false.
    if (!hj::platform::ui::InputDialog::InputQueryDlg(hj::platform::ui::msgCaption(), prompt, typed, false,
                                                      window())) {
        return false;
    }
    QString bad;
    if (!hj::platform::Gbk::canEncode(typed, &bad)) {
        hj::platform::ui::showMessage(hj::platform::Gbk::unencodableMessage(bad),
                                      hj::platform::ui::MsgIcon::Stop, QMessageBox::Ok, QMessageBox::NoButton,
                                      window());
        return false;
    }
    value = typed;
    return true;
}

void BillPage::hideCalendar() {
    if (m_calendar && m_calendar->isVisible()) {
        m_calendar->hide();
    }
}

bool BillPage::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (!edit || !calendarEdits().contains(edit)) {
            break;
        }
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Both mouse cases are consumed, so the edit sees neither the double click nor the
        // right-button release.
        if (event->type() == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton) {
            EdtchkDateDblClick(edit);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::RightButton) {
            EdtchkDateMouseUp(edit);
            return true;
        }
        break;
    }
    case QEvent::Enter:
    case QEvent::MouseMove:
        if (QSpinBox* task = taskSpin(); task && watched == task) {
            hj::platform::ui::setHint(
                task,
                QStringLiteral("批量打印数据,共%1张票据").arg(qint64(task->maximum()) - task->minimum() + 1));
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

PageNumber BillPage::billNumber() const {
    QWidget* edit = billNumberEdit();
    // A BillNumberBox gives an Integer number and a line edit gives Text. Any other widget gives
    // the default PageNumber.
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
    // This is the baseline that changedState compares against.
    m_loadedTemplate = templateName;
    m_loadedNumber = billNumber();
    const QComboBox* own = ownUnitCombo();
    m_loadedOwnUnit = own ? own->currentIndex() : -1;
}

bool BillPage::changedState(PageStateEntry& entry) const {
    // With no template loaded, nothing is reported and `entry` is left untouched.
    if (m_loadedTemplate.isEmpty()) {
        return false; // nothing loaded, so nothing of the page belongs to a template
    }
    entry = PageStateEntry();
    entry.templateName = m_loadedTemplate;
    const PageNumber number = billNumber();
    // Only the fields that differ from the loaded state are set. A page without a number widget
    // never reports a number.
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
    // After a successful save the current state becomes the new baseline, so the same change is
    // not saved twice.
    if (changedState(entry) && model.savePageStates({entry}, nullptr)) {
        rememberLoaded(m_loadedTemplate);
    }
}

} // namespace hj::mainwindow::pages
