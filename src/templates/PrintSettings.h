#pragma once

#include <QString>

namespace hj::templates {

// Section [打印设置] of a template's settings file: what printing and the preview need
// besides the layout table. The settings window holds the current template's values
// (unsaved edits included) and every print reads them from there.
struct PrintSettings {
    int offsetX = 0;                               // 左右整体偏移, 0.1 mm, negative = left
    int offsetY = 0;                               // 上下整体偏移, 0.1 mm, negative = up
    QString printerName;                           // 打印机名称
    QString currencySymbol = QStringLiteral("￥"); // 货币符号
    QString currencyName;                          // 货币名称
    int feedDirection = 0;                         // 进纸方向: 0 横向进纸, 1 纵向进纸
    int paperSize = 0;                             // 纸张尺寸: 0 A4, 1 A3, 2 默认, 3 其他
    QString otherPaper;         // 其他纸张索引: "number-name", only for 纸张尺寸 3
    bool showBackground = true; // 预览是否显示背景图片
    QString backgroundFile;     // 背景图片文件名: a file name inside 票据模版

    bool operator==(const PrintSettings&) const = default;
};

} // namespace hj::templates
