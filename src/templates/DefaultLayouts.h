#pragma once

#include "templates/LayoutTable.h"
#include "templates/ModelKinds.h"

#include <QStringList>

namespace hj::templates {

// The layout table each bill kind starts with: it stands in for a template whose .set
// file is missing, and a new template is saved with it. Each item is the comma text of
// the fields after the serial: 打印项目, 是否打印, 距左端, 距上端, 宽度, 间距, 字号, 字体,
// 自动缩小 (lengths in 0.1 mm; 9900, 9900 lies off every form).
namespace DefaultLayouts {

// The kind's table as .set lines with an empty serial field (rows are renumbered on load).
QStringList lines(ModelKind kind);
// The kind's table, numbered 1 … N.
LayoutTable table(ModelKind kind);

// Rows older templates lack, added once when such a template is loaded (fields after the
// serial, as appendRow takes them).
QStringList chequeStubWrapRow();                // 存根收款人换行
QStringList chequeBankNumberRow();              // 行号
const QList<QStringList>& entrustReceiptRows(); // 回执委托人全称 … 回执用途, in this order

} // namespace DefaultLayouts

} // namespace hj::templates
