#pragma once

#include "records/PrintLog.h"
#include "templates/layouts/BillInput.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace hj::mainwindow {
class MainModel;
}

namespace hj::mainwindow::pages {

// What the cheque page holds when a cheque is printed: the values of its controls.
struct ChequeFields {
    QString templateName;                 // CmbChkList
    int chequeType = 0;                   // RgChkType: 0 转账支票, 1 现金支票
    hj::templates::BillNumber billNumber; // SEChkNo
    QString date;                         // EdtchkDate
    QString drawerName;                   // CmbChkCprmc
    QString drawerAccount;                // CmbChkCprzh
    QString drawerBank;                   // CmbChkCprFkhmc
    QString bankId;                       // EdtChkBankId
    QString payee;                        // CmbChkSkr text
    int payeeLine = -1;                   // its selected address-book line, -1 when none
    QString stubPayee;                    // the stub payee short name (LblChkCgSkr)
    QString amount;                       // EdtChkXxJe
    QString usage;                        // CmbChkUsage
    QString stubUsage;                    // the stub usage (LblChkUsage)
    QString password;                     // EdtChkPassWord
    QString moreInfo;                     // CmbChkInfo
    // In a batch run the log takes the payee's account and bank from the task row.
    bool payeeFromTask = false;
    QString taskPayeeAccount;
    QString taskPayeeBank;
    // 支票临时打印选项 and the template's 打印存根.
    bool printYear = true;
    bool printMonth = true;
    bool printDay = true;
    bool amountCapitals = true;
    bool amountFigures = true;
    bool printStub = true;

    // What the cheque layout draws of it.
    hj::templates::layouts::ChequeInput toInput() const;
};

// The rules of the cheque page that need no display: the job name, the log line, the
// bill number and the after-print steps on the address book, the lists, the log and
// Brevanta.ini.
class ChequeModel {
public:
    explicit ChequeModel(MainModel& model);

    // The print job: the template name followed directly by the bill number text.
    static QString jobName(const ChequeFields& f);

    // MakeChkLogLine. The payee's account and bank come from its address-book line.
    hj::records::PrintLogRecord MakeChkLogLine(const ChequeFields& f, const QString& currencyName,
                                               const QDateTime& printedAt) const;

    struct AfterPrint {
        bool payeeAdded = false; // a new unit at the end of the address book
        bool usageAdded = false;
        bool moreInfoAdded = false;
        hj::templates::BillNumber billNumber;
        QStringList errors; // what could not be written, in the program's words
    };
    // The after-print steps of a printed cheque: the payee appended to the address book
    // when no unit has its name, a new usage and extra-information text saved, the log
    // line appended, and the bill number advanced and written to Brevanta.ini. A step that
    // fails is reported and the others still run: the cheque has been printed.
    AfterPrint afterPrint(const ChequeFields& f, const QString& currencyName, const QDateTime& printedAt);

private:
    MainModel& m_model;
};

} // namespace hj::mainwindow::pages
