/*
 * Builds on ChequeProgram a fixture that also holds the deposit slip, wire transfer and entrust
 * letter pages. All four pages' clocks are fixed to 2024-03-05 09:08:07. It also gives path
 * helpers for a template's task, log and INI files, byte and INI snapshot readers with a diff, and
 * fillers that set each page's fields through its widgets. putText is the shared step that the
 * fillers use for combo boxes.
 */
#pragma once

#include "ChequeTestSupport.h"

#include "mainwindow/BatchRunner.h"
#include "mainwindow/TaskBinding.h"
#include "mainwindow/pages/DepositSlipPage.h"
#include "mainwindow/pages/EntrustLetterPage.h"
#include "mainwindow/pages/WireTransferPage.h"
#include "platform/IniFile.h"
#include "records/TaskFile.h"

#include <QFile>
#include <QMap>
#include <QTest>

namespace hj::test {

// The program with every bank page ready to print on the fake printer; the print log's
// clock fixed.
struct BankProgram : ChequeProgram {
    // Null until the constructor reads them from the window; they are owned by the window, not by
    // this struct.
    hj::mainwindow::pages::DepositSlipPage* slip = nullptr;
    hj::mainwindow::pages::WireTransferPage* wire = nullptr;
    hj::mainwindow::pages::EntrustLetterPage* entrust = nullptr;

    explicit BankProgram(const QStringList& book = {}, bool directPrint = true,
                         hj::platform::print::PrintBackend* printers = nullptr)
        : ChequeProgram(book, directPrint, printers) {
        slip = window->depositSlip();
        wire = window->wireTransfer();
        entrust = window->entrustLetter();
        QApplication::setActiveWindow(window.get());
        // One fixed instant for every page, so printed dates and log lines repeat from run to run;
        // its year is the 2024 that logOf puts in the file name.
        const QDateTime fixed(QDate(2024, 3, 5), QTime(9, 8, 7));
        cheque->clock = [fixed] { return fixed; };
        // The casts give the initializer list one element type, so the three page types can share
        // the loop.
        for (hj::mainwindow::pages::BankPage* p : {static_cast<hj::mainwindow::pages::BankPage*>(slip),
                                                   static_cast<hj::mainwindow::pages::BankPage*>(wire),
                                                   static_cast<hj::mainwindow::pages::BankPage*>(entrust)}) {
            p->clock = [fixed] { return fixed; };
        }
    }

    // The clerk's tab change.
    void show(int page) const { window->PcMain->setCurrentIndex(page); }
    hj::mainwindow::pages::BillPage* page(int index) const { return window->page(index); }
    QString taskPath(const QString& templateName) const {
        return hj::records::TaskFile::filePath(folder, templateName);
    }
    QString logOf(const QString& templateName) const {
        // Plain concatenation onto folder: logOf("A") gives folder + "打印记录/A2024.txt".
        return folder + QStringLiteral("打印记录/") + templateName + QStringLiteral("2024.txt");
    }
    QString iniOf(const QString& templateName) const {
        return folder + QStringLiteral("票据模版/") + templateName + QStringLiteral(".ini");
    }
};

inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // A file that cannot be opened yields an empty array, the same result as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every key of an INI file as "section/key" → value.
inline QMap<QString, QString> iniKeys(const QString& path) {
    QMap<QString, QString> out;
    const hj::platform::IniFile ini(path);
    for (const QString& s : ini.sections()) {
        for (const QString& k : ini.keys(s)) {
            // Each value is read through IniFile::readString, so the map holds what the program
            // would read, not the raw line text.
            out.insert(s + u'/' + k, ini.readString(s, k));
        }
    }
    return out;
}

// The keys that differ between two snapshots (added, removed or changed).
inline QStringList changedKeys(const QMap<QString, QString>& before, const QMap<QString, QString>& after) {
    QStringList out;
    // The first pass reports keys that are added or whose value changed. The second pass reports
    // only removed keys, so no key is listed twice. Each pass runs in the QMap's sorted key order.
    // For example, before {a:1,b:2} and after {b:3,c:4} give ["b","c","a"].
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (!before.contains(it.key()) || before.value(it.key()) != it.value()) {
            out.append(it.key());
        }
    }
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!after.contains(it.key())) {
            out.append(it.key());
        }
    }
    return out;
}

// The pages filled with the values of the golden task lines (tests/data/mainwindow/task-*.tsk).
inline void putText(QComboBox* combo, const QString& text) {
    // findText gives -1 for a text that is absent, and index -1 clears the selection. An editable
    // combo then takes the text as typed, while a non-editable one is left with nothing selected.
    combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly));
    if (combo->currentIndex() < 0 && combo->isEditable()) {
        combo->setEditText(text);
    }
}

inline void fillCheque(BankProgram& p) {
    hj::mainwindow::pages::ChequePage* c = p.cheque;
    c->EdtchkDate->setText(QStringLiteral("2024-03-05"));
    c->CmbChkSkr->setCurrentIndex(1);
    c->CmbChkSkrSelect();
    c->EdtChkXxJe->setText(QStringLiteral("1,234.50"));
    putText(c->CmbChkUsage, QStringLiteral("货款, 含税"));
    c->EdtChkPassWord->setText(QStringLiteral("1234 5678"));
    putText(c->CmbChkInfo, QStringLiteral("财务部 \"总部\""));
}

inline void fillPayerSlip(BankProgram& p) {
    hj::mainwindow::pages::DepositSlipPage* d = p.slip;
    d->rightParty()->selectLine(1);
    d->EdtJzdXxJe->setText(QStringLiteral("88.00"));
    putText(d->CmbJzdType, QStringLiteral("银行汇票"));
    d->EdtJzdNum->setText(QStringLiteral("2"));
    putText(d->CmbJzdUsage, QStringLiteral("服务费"));
    putText(d->CmbJzdInfo, QStringLiteral("采购部"));
    d->EdtJzdPwd->setText(QStringLiteral("9876"));
}

inline void payeeSlip(BankProgram& p) {
    // Item 1 of the type group switches the slip to the payee form. fillPayeeSlip calls this
    // before it sets any field.
    p.slip->RgJzdType->setItemIndex(1);
}

inline void fillPayeeSlip(BankProgram& p) {
    hj::mainwindow::pages::DepositSlipPage* d = p.slip;
    payeeSlip(p);
    d->leftParty()->setName(QStringLiteral("新客户,有限公司"));
    putText(d->CmbJzdChprZh, QStringLiteral("6200 01"));
    putText(d->CmbJzdChprYh, QStringLiteral("中国农业银行"));
    d->EdtJzdXxJe->setText(QStringLiteral("5.00"));
    d->CmbJzdType->setCurrentIndex(0);
    d->EdtJzdNum->setText(QStringLiteral("1"));
    putText(d->CmbJzdUsage, QString());
    putText(d->CmbJzdInfo, QString());
    d->EdtJzdPwd->clear();
}

inline void fillWire(BankProgram& p) {
    hj::mainwindow::pages::WireTransferPage* w = p.wire;
    w->payee()->selectLine(1);
    w->EdtDhXxJe->setText(QStringLiteral("10,000.00"));
    w->EdtDhPassWord->clear();
    putText(w->CmbDhUsage, QStringLiteral("货款"));
    putText(w->CmbDhInfo, QStringLiteral("财务部"));
    // A click toggles the box from its current state, so filling the same page twice leaves it
    // unticked.
    QTest::mouseClick(w->ChbDH2, Qt::LeftButton);
}

inline void fillEntrust(BankProgram& p) {
    hj::mainwindow::pages::EntrustLetterPage* e = p.entrust;
    e->rightParty()->setName(QStringLiteral("个人 \"李四\""));
    putText(e->CmbWtsRightZh, QStringLiteral("6217"));
    e->EdtWtsRightSs->setText(QStringLiteral("广东省"));
    e->EdtWtsRightDs->setText(QStringLiteral("深圳市"));
    e->EdtWtsRightQx->clear();
    putText(e->CmbWtsRightYh, QStringLiteral("招商银行"));
    e->EdtWtsJeXx->setText(QStringLiteral("0.01"));
    e->EdtWtsPassWord->setText(QStringLiteral("1"));
    e->EdtWtsJjhkqz->setText(QStringLiteral("王五"));
    putText(e->CmbWtsUsage, QStringLiteral("工资"));
    putText(e->CmbWtsInfo, QString());
    e->EdtQt->insert(QStringLiteral("代发")); // typed: ticks 其他
    // This toggles like ChbDH2 in fillWire, so fillEntrust ticks the box only on a freshly built
    // program.
    QTest::mouseClick(e->ChbWTSDH1, Qt::LeftButton);
}

} // namespace hj::test
