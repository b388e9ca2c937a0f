/*
 * Reads a bill kind's template names from the program's ini file, using a count key and numbered
 * keys formed from the kind name. When a kind has no list yet, the first call writes a one-entry
 * list and creates that template's settings file.
 */
#include "mainwindow/TemplateNames.h"

#include "platform/IniFile.h"

namespace hj::mainwindow::TemplateNames {

namespace {
const QString kList = QStringLiteral("模版列表");
// Indexed by a kind's position in kindNames; the value is written into that kind's first template
// settings file.
constexpr int kFirstNumbers[] = {0, -1, -2, 2, 4, 5, 6, 7, 8};
} // namespace

const QStringList& kindNames() {
    static const QStringList names = {
        QStringLiteral("支票类"),   QStringLiteral("现金支票背书"), QStringLiteral("转账支票背书"),
        QStringLiteral("进账单类"), QStringLiteral("普通电汇类"),   QStringLiteral("业务委托书类"),
        QStringLiteral("信封类"),   QStringLiteral("快递单类"),     QStringLiteral("实时通类"),
    };
    return names;
}

QStringList load(const QString& programDir, const QString& kindName) {
    hj::platform::IniFile ini(programDir + QStringLiteral("Brevanta.ini"));
    const int count = ini.readInteger(kList, kindName + QStringLiteral("总数"), 0);
    QStringList names;
    // Any nonzero count means the list exists; a negative count runs no loop and returns an empty
    // list.
    if (count != 0) {
        for (int i = 1; i <= count; ++i) {
            names.append(ini.readString(kList, kindName + QString::number(i)));
        }
        return names;
    }
    const QString first = kindName + QStringLiteral("模版");
    names.append(first);
    // When the ini is not valid, nothing is written, but the default name is still returned.
    if (!ini.isValid()) {
        return names;
    }
    ini.writeInteger(kList, kindName + QStringLiteral("总数"), 1);
    ini.writeString(kList, kindName + QStringLiteral("1"), first);
    ini.save();
    const int kind = int(kindNames().indexOf(kindName));
    // A kind name that is not among the nine writes the list entry but no template settings file.
    if (kind >= 0) {
        hj::platform::IniFile model(programDir + QStringLiteral("票据模版/") + first +
                                    QStringLiteral(".ini"));
        model.writeInteger(QStringLiteral("选项设置"), QStringLiteral("模版类型"), kFirstNumbers[kind]);
        model.save();
    }
    return names;
}

} // namespace hj::mainwindow::TemplateNames
