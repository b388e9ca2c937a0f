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

namespace hj::test {

// The program with every bank page ready to print on the fake printer; the print log's
// clock fixed.
struct BankProgram : ChequeProgram {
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
        const QDateTime fixed(QDate(2024, 3, 5), QTime(9, 8, 7));
        cheque->clock = [fixed] { return fixed; };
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
        return folder + QStringLiteral("打印记录/") + templateName + QStringLiteral("2024.txt");
    }
    QString iniOf(const QString& templateName) const {
        return folder + QStringLiteral("票据模版/") + templateName + QStringLiteral(".ini");
    }
};

inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every key of an INI file as "section/key" → value.
inline QMap<QString, QString> iniKeys(const QString& path) {
    QMap<QString, QString> out;
    const hj::platform::IniFile ini(path);
    for (const QString& s : ini.sections()) {
        for (const QString& k : ini.keys(s)) {
            out.insert(s + u'/' + k, ini.readString(s, k));
        }
    }
    return out;
}

// The keys that differ between two snapshots (added, removed or changed).
inline QStringList changedKeys(const QMap<QString, QString>& before, const QMap<QString, QString>& after) {
    QStringList out;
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

} // namespace hj::test
