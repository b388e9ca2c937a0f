#pragma once

#include "templates/BillNumber.h"
#include "templates/ModelKinds.h"

#include <QDate>
#include <QString>
#include <array>
#include <variant>

namespace hj::templates::layouts {

// What a bill page holds for one print: the page fills one of these structures, the
// layout draws it. Every field is a value the layout reads (the page control it comes from
// is named in the comment); nothing else of the page is looked at. Texts are as the page
// shows them; an empty text draws nothing. Bill numbers are the spin edits' digits with
// their leading zeros (0 prints nothing). The switches of the pages' temporary print options, the party
// labels and the stub/receipt boxes are plain flags; tick-mark groups are ticked flags by
// box position, and the item names of the marks come from the layouts' fixed tables.
//
// billtool render reads these structures from JSON: the keys are the field names below,
// plus "kind" (see BillInputJson.h).

struct ChequeInput {
    QString date;          // EdtchkDate, "yyyy-mm-dd" as typed
    QString payee;         // CmbChkSkr
    QString amount;        // EdtChkXxJe, figures
    QString usage;         // CmbChkUsage
    QString password;      // EdtChkPassWord
    QString payingBank;    // CmbChkCprFkhmc (付款行名称)
    QString account;       // CmbChkCprzh (出票人账号)
    QString bankNumber;    // EdtChkBankId (行号)
    QString extraInfo;     // CmbChkInfo
    BillNumber billNumber; // SEChkNo
    QString drawer;        // CmbChkCprmc (出票人全称, printed with the stub only)
    QString stubPayee;     // the stub payee short name (LblChkCgSkr); empty: the payee
    QString stubUsage;     // the stub usage (LblChkUsage); empty: the usage
    // 支票临时打印选项
    bool printYear = true;     // ChbPrnYear
    bool printMonth = true;    // ChbPrnMonth
    bool printDay = true;      // ChbPrnDate
    bool printCapitals = true; // ChbJEDX (大写金额)
    bool printFigures = true;  // ChbJEXX (小写金额)
    bool printStub = true;     // ChbChkCgPrn (打印存根)
};

struct CashEndorsementInput {
    QString endorsee;       // CmbXjBsBbsr (被背书人)
    QString documentKind;   // CmbXjBsZjmc (证件名称)
    QString issuer;         // EdtXjbsFzjg (发证机关)
    QString documentNumber; // CmbxjBsSfz (身份证号)
    QString extraInfo;      // CmbXjbsInfo
    QString date;           // EdtXjbsDate, drawn as typed
};

struct TransferEndorsementInput {
    QString endorsee;     // CmbZzBsBbsr (被背书人)
    QString payeeAccount; // CmbZzbsSkzh (收款账号)
    QString payeeBank;    // CmbZzbsSkyh (收款银行)
    QString extraInfo;    // CmbZzbsInfo
    QString date;         // EdtZzbsDate, drawn as typed
};

struct DepositSlipInput {
    QString date;                    // EdtJzdDate, "yyyy-mm-dd"
    QString drawerName;              // CmbJzdChprQC (出票人全称)
    QString drawerAccount;           // CmbJzdChprZh
    QString drawerBank;              // CmbJzdChprYh
    QString holderName;              // CmbJzdCprQC (收票人全称)
    QString holderAccount;           // CmbJzdCprZh
    QString holderBank;              // CmbJzdCprYh
    QString amount;                  // EdtJzdXxJe
    QString billKind;                // CmbJzdType (票据种类)
    QString billCount;               // EdtJzdNum (票据张数)
    BillNumber billNumber;           // SEJzdNo
    QString usage;                   // CmbJzdUsage
    QString extraInfo;               // CmbJzdInfo
    QString password;                // EdtJzdPwd
    QString stubUsage;               // LblJzdUsage; empty: the usage
    bool drawerOn = true;            // lbJZDLeft
    bool holderOn = true;            // lbJZDRight
    bool dateInCapitals = false;     // ChbJzdZLDateDx
    bool stubDateInCapitals = false; // ChbJzdCgDateDx
    bool printStub = false;          // ChbJzdPrnCg
};

// One side of a wire transfer or an entrust letter with its bank address.
struct BankParty {
    QString name;     // 全称
    QString account;  // 账号
    QString bank;     // bank name
    QString province; // 省
    QString city;     // 市/县
    QString district; // 区
};

struct WireInput {
    QString date;                     // EdtDhDate, "yyyy-mm-dd"
    BankParty remitter;               // CmbDhHkrQc/Zh/Yh, EdtPtDhHkrSs/Ds/Qx
    BankParty payee;                  // CmbDhSkrQc/Zh/Yh, EdtPtDhSkrSs/Ds/Qx
    QString amount;                   // EdtDhXxJe
    BillNumber billNumber;            // SeDhNo
    QString password;                 // EdtDhPassWord
    QString usage;                    // CmbDhUsage
    QString extraInfo;                // CmbDhInfo
    bool remitterOn = true;           // lbDHLeft
    bool payeeOn = true;              // lbDHRight
    bool dateInCapitals = false;      // ChbPtdhDxdate
    bool splitBank = false;           // ChbPtDhFgPrnYH (bank address as separate items)
    std::array<bool, 2> kindTicked{}; // ChbDH1 普通, ChbDH2 加急
};

struct EntrustInput {
    QString date;                // EdtWtsDate, "yyyy-mm-dd"
    BankParty entruster;         // CmbWtsLeftQc/Zh/Yh, EdtWtsLeftSs/Ds/Qx
    BankParty payee;             // CmbWtsRightQc/Zh/Yh, EdtWtsRightSs/Ds/Qx
    QString amount;              // EdtWtsJeXx
    BillNumber billNumber;       // SeWtsNo
    QString password;            // EdtWtsPassWord
    QString urgentSignature;     // EdtWtsJjhkqz (加急汇款签字)
    QString usage;               // CmbWtsUsage
    QString extraInfo;           // CmbWtsInfo
    QString otherBusiness;       // EdtQt (其他业务内容)
    bool entrusterOn = true;     // lbWtsLeft
    bool payeeOn = true;         // lbWtsRight
    bool dateInCapitals = false; // ChbWtsDxdate
    bool splitBank = false;      // ChbWtsFgPrnYh
    bool printReceipt = false;   // ChbWtsHzl (回执联)
    // ChbWTS1 … ChbWTS5: 电汇, 信汇, 汇票申请书, 本票申请书, 其他
    std::array<bool, 5> businessTicked{};
    // ChbWTSDH1 普通, ChbWTSDH2 加急
    std::array<bool, 2> methodTicked{};
};

struct EnvelopeInput {
    QString receiverZip;        // EdtLetterSxrZip
    QString receiverProvince;   // EdtLetterSxrSs
    QString receiverCity;       // EdtLetterSxrDs
    QString receiverDistrict;   // EdtLetterSxrQx
    QString receiverAddress;    // EdtLetterSxrAdd
    QString receiverUnit;       // CmbLetterSxrDw
    QString receiverDepartment; // CmbLetterSxrBm
    QString receiverName;       // CmbLetterSxrXm
    QString receiverTitle;      // CmbLetterSxrCw (称谓)
    QString greeting;           // CmbLetterSxrSy (收件语)
    QString senderUnit;         // CmbLetterJxrDw
    QString senderName;         // CmbLetterJxrMc
    QString senderProvince;     // EdtLetterJxrSs
    QString senderCity;         // EdtLetterJxrDs
    QString senderDistrict;     // EdtLetterJxrQx
    QString senderAddress;      // EdtLetterJxrAdd
    QString senderZip;          // EdtLetterJxrZip
    QString message;            // MmLetterLy (信函留言)
    bool useMessage = false;    // 使用留言
};

struct ExpressInput {
    QString senderName;              // CmbEmsJjrXm
    QString origin;                  // EdtEmsFrom (始发地)
    QString senderProvince;          // EdtEmsJjDwSs
    QString senderCity;              // EdtEmsJjDwDs
    QString senderDistrict;          // EdtEmsJjDwQx
    QString senderAddress;           // EdtEmsJjDwAddress
    QString senderUnit;              // CmbEmsJjDwMc
    QString senderPhone;             // EdtEmsJjDwTel
    QString senderMobile;            // EdtEmsJjrMobile
    QString senderZip;               // EdtEmsJjDwZip
    QString receiverName;            // CmbEmsSjrXm
    QString destination;             // EdtEmsTo (目的地)
    QString receiverProvince;        // EdtEmsSjDwSs
    QString receiverCity;            // EdtEmsSjDwDs
    QString receiverDistrict;        // EdtEmsSjDwQx
    QString receiverAddress;         // EdtEmsSjDwAddress
    QString receiverUnit;            // CmbEmsSjDwMc
    QString receiverPhone;           // EdtEmsSjDwTel
    QString receiverMobile;          // EdtEmsSjrMobile
    QString receiverZip;             // EdtEmsSjDwZip
    QDate date;                      // DTPickerEms
    int dateStyle = 0;               // Tag of stEmsDateType: 0 figures, 1 text, 2 年月日, 3 month and day
    QString senderSignature;         // EdtEmsJjrQm
    QString handlerSignature;        // EdtEmsJbrQm (经办人签名)
    QString waybillNumber;           // EdtEmsNo
    QString goods;                   // CmbEmsWP (物品)
    QString message;                 // CmbEmsLY (留言)
    QString length;                  // EdtEmsLength
    QString width;                   // EdtEmsWidth
    QString height;                  // EdtEmsHeight
    QString volumeWeight;            // EdtEmsTjGk (体积重量)
    QString count;                   // EdtEmsCount (数量)
    QString weight;                  // EdtEmsWeigth (重量)
    QString postage;                 // EdtEmsZf (资费)
    QString freight;                 // EdtEmsYf (运费)
    QString urgentFee;               // EdtEmsJjf (加急费)
    QString insuranceFee;            // EdtEmsBjf (保价费)
    QString totalFee;                // EdtEmsTotalFY (费用总计)
    bool splitSenderAddress = false; // ChbEmsFgPrnJjDwAddress
    bool splitReceiverAddress = false; // ChbEmsFgPrnSjDwAddress
    // ChbEms1 … ChbEms9: group 1 boxes 1-2, group 2 boxes 3-5, group 3 boxes 6-9
    std::array<bool, 9> markTicked{};
};

struct RealTimeInput {
    QString date;          // EdtSSTDate, as typed, printed in capitals
    QString payerName;     // CmbSSTFKRQC
    QString payerAccount;  // CmbSSTFKRZH
    QString payerBank;     // CmbSSTFKHMC
    QString payeeName;     // CmbSSTRightQC
    QString payeeAccount;  // CmbSSTRightZH
    QString payeeBank;     // CmbSSTRightYH
    QString amount;        // EdtSSTJEXx
    QString usage;         // CmbSSTUsage
    QString password;      // EdtSSTPassword
    QString stubExtraInfo; // CmbSSTMoreInfo
    QString stubDate;      // EdtSSTCgDate, as typed
    QString stubPayee;     // LeSSTCgSKR
    QString stubAmount;    // LeSSTCgJE, as the page shows it
    QString stubUsage;     // LeSSTCgUsage
    bool payerOn = true;   // lbSstLeft
    bool payeeOn = true;   // lbSSTRight
    // ChbSST1 … ChbSST10: the form's 现金支票, 转账支票, 汇兑, 汇票申请, 本票申请, then the
    // stub's five in the same order
    std::array<bool, 10> functionTicked{};
};

// One bill of any kind: what the preview and the print flows hand to drawBill.
using BillInput = std::variant<ChequeInput, CashEndorsementInput, TransferEndorsementInput, DepositSlipInput,
                               WireInput, EntrustInput, EnvelopeInput, ExpressInput, RealTimeInput>;

// The bill kind an input draws (the variant's alternatives are in kind order).
ModelKind kindOf(const BillInput& input);
// An empty input of the kind, with the pages' default switches.
BillInput emptyInput(ModelKind kind);

} // namespace hj::templates::layouts
