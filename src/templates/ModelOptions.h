#pragma once

#include "templates/ModelKinds.h"

#include <QString>
#include <QStringList>
#include <array>

namespace hj::templates {

// What a template's stored options put onto its bill page when the template is loaded.
// Plain data: the pages apply it to their controls without writing anything back.
// Keys are those of the template's [选项设置] unless said otherwise.

struct ChequeOptions {
    int linkedDepositSlip = 0; // 联动进账单索引: item of the linked deposit-slip combo
    bool printStub = true;     // 是否打印支票存根
    // For a transfer cheque (模版类型 0) the deposit-slip templates of type 2 the link
    // combo offers; empty for a cash cheque (the combo is cleared, its button disabled).
    QStringList linkCandidates;
};

struct DepositSlipOptions {
    bool dateInCapitals = false;     // 日期大写
    bool stubDateInCapitals = false; // 存根联日期大写打印
    int copies = 1;                  // 打印份数
    bool printStub = false;          // 打印进账单存根
    // 进账单类票据种类: 0 转账支票, 1 银行汇票, 2 银行本票, 3 承兑汇票. Stored as the
    // item number or, by the page's combo, as the item text; both read back.
    int billKind = 0;
    int linkedCheque = 0; // 联动转账支票索引
    // For a payer's slip (模版类型 2) the cheque templates of type 0 the link combo
    // offers; empty for a payee's slip.
    QStringList linkCandidates;
};

struct WireOptions {
    bool dateInCapitals = false;        // 日期大写
    int copies = 1;                     // 打印份数
    bool splitBank = true;              // 分割打印银行
    bool bankNumberToExtraInfo = false; // 行号填写到附加信息
    int defaultRemitMethod = 0;         // 电汇默认汇款方式: 0 普通, 1 加急
};

struct EntrustOptions {
    bool dateInCapitals = false;        // 日期大写
    bool printReceipt = false;          // 附加打印回执联
    bool splitBank = false;             // 分割打印银行
    bool bankNumberToExtraInfo = false; // 行号填写到附加信息
    int defaultBusinessKind = 0;        // 默认业务类型: 0 电汇 … 4 其他
    int defaultRemitMethod = 2;         // 电汇默认汇款方式: 0 普通, 1 加急, 2 不选
};

struct EnvelopeOptions {
    bool useMessage = false; // 使用留言
};

// One mark group of the express page: group g (1 … 3) holds 2, 3 or 4 marks, shown by
// the check boxes numbered from firstBox (1, 3, 6); mark k of group g has the box tag
// 10 × g + k.
struct ExpressMarkGroup {
    int group = 1;
    int firstBox = 1;
    QString caption;    // 第g组标记组名, default "第g组标记"
    int mode = 0;       // 第g组标记勾选项互斥: the group box's mode as the page stores it
    QStringList marks;  // 第g组标记k, default "标记" + box number
    QString lastTicked; // " 第g组标记最后设置": character k "1" when mark k is ticked

    bool isTicked(int k) const { return k >= 1 && k <= lastTicked.size() && lastTicked.at(k - 1) == u'1'; }
    int boxTag(int k) const { return 10 * group + k; }
};

struct ExpressOptions {
    bool splitReceiverAddress = false; // 分隔打印收件单位地址
    bool splitSenderAddress = false;   // 分隔打印寄件单位地址
    int dateStyle = 0;                 // 日期打印格式: 0, 1 or 2
    // 快递单经办人: the express page stores it in Brevanta.ini [<template>]; older
    // templates may hold it in [选项设置], which is read when the former has none.
    QString handler;
    std::array<ExpressMarkGroup, 3> groups;
};

struct ModelOptions {
    ModelKind kind = ModelKind::Cheque;
    // 模版类型 after the load step: a missing number has been written as the kind's.
    // Cheques: 0 转账支票, 1 现金支票; deposit slips: 2 付款进账单, 3 收款进账单.
    int modelType = kModelTypeMissing;
    // 票据号码 of Brevanta.ini [<template>], as a number (bank pages; 0 when it is no
    // number) and as stored (the express page's text; "0" when missing).
    qint64 billNumber = 0;
    QString billNumberText = QStringLiteral("0");
    // 默认本单位索引: Brevanta.ini [<template>]; for cheques the template's [选项设置].
    int defaultOwnUnit = 0;
    // True when the load step added missing rows to the layout (and saved it).
    bool layoutUpgraded = false;

    ChequeOptions cheque;
    DepositSlipOptions depositSlip;
    WireOptions wire;
    EntrustOptions entrust;
    EnvelopeOptions envelope;
    ExpressOptions express;
};

} // namespace hj::templates
