#include "mainwindow/pages/PageBuilder.h"

#include "mainwindow/FindList.h"

#include <QHBoxLayout>

namespace hj::mainwindow::pages {

using hj::platform::ui::ClickLabel;
using hj::platform::ui::RadioGroup;

QComboBox* PageBuilder::combo(const char* name, bool editable, const QStringList& items, int tag) const {
    return setUp(named(new QComboBox(m_owner), name), editable, items, tag);
}

LookupCombo* PageBuilder::lookupCombo(const char* name, int tag) const {
    auto* c = named(new LookupCombo(m_owner), name);
    setUp(c, true, {}, tag);
    return c;
}

QComboBox* PageBuilder::setUp(QComboBox* c, bool editable, const QStringList& items, int tag) const {
    c->setEditable(editable);
    if (editable) {
        c->setCompleter(nullptr);
        c->setInsertPolicy(QComboBox::NoInsert);
    }
    c->addItems(items);
    if (editable) {
        c->setCurrentIndex(-1);
        c->setEditText(QString());
    }
    c->setProperty("tag", tag);
    c->setMinimumContentsLength(8);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return c;
}

QLineEdit* PageBuilder::edit(const char* name, int maxLength) const {
    auto* e = named(new QLineEdit(m_owner), name);
    if (maxLength > 0) {
        e->setMaxLength(maxLength);
    }
    return e;
}

QCheckBox* PageBuilder::check(const char* name, const QString& caption, bool checked) const {
    auto* c = named(new QCheckBox(caption, m_owner), name);
    c->setChecked(checked);
    return c;
}

QSpinBox* PageBuilder::spin(const char* name, int minimum, int maximum, int value) const {
    auto* s = named(new QSpinBox(m_owner), name);
    s->setRange(minimum, maximum);
    s->setValue(value);
    return s;
}

QPushButton* PageBuilder::button(const char* name, const QString& caption) const {
    auto* b = named(new QPushButton(caption, m_owner), name);
    b->setAutoDefault(false);
    return b;
}

QLabel* PageBuilder::label(const char* name, const QString& caption) const {
    return named(new QLabel(caption, m_owner), name);
}

ClickLabel* PageBuilder::clickLabel(const char* name, const QString& caption) const {
    return named(new ClickLabel(caption, m_owner), name);
}

RadioGroup* PageBuilder::radioGroup(const char* name, const QString& title, const QStringList& items,
                                    int index) const {
    auto* g = named(new RadioGroup(title, items, Qt::Horizontal, m_owner), name);
    g->setItemIndex(index);
    return g;
}

QGroupBox* PageBuilder::group(const char* name, const QString& title) const {
    return named(new QGroupBox(title, m_owner), name);
}

QLabel* PageBuilder::caption(const QString& text) const {
    auto* l = new QLabel(text, m_owner);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QGroupBox* partyBlock(const PageBuilder& b, const char* name, const PartyFields& f) {
    auto* box = b.group(name, QString());
    auto* g = new QGridLayout(box);
    int row = 0;
    if (f.title) {
        QFont font = f.title->font();
        font.setPointSizeF(font.pointSizeF() * 1.15);
        font.setBold(true);
        f.title->setFont(font);
        g->addWidget(f.title, row++, 0, 1, 2);
    }
    addField(g, row++, 0, b.caption(QStringLiteral("全称")), f.name);
    addField(g, row++, 0, b.caption(QStringLiteral("账号")), f.account);
    addField(g, row++, 0, b.caption(QStringLiteral("开户银行")), f.bank);
    if (f.province) {
        auto* place = new QHBoxLayout;
        place->addWidget(f.province, 1);
        place->addWidget(new QLabel(QStringLiteral("省"), box));
        place->addWidget(f.city, 1);
        place->addWidget(new QLabel(QStringLiteral("市/县"), box));
        place->addWidget(f.district, 1);
        place->addWidget(new QLabel(QStringLiteral("区"), box));
        g->addWidget(b.caption(QStringLiteral("银行地点")), row, 0);
        g->addLayout(place, row++, 1);
    }
    if (f.pinyin) {
        addField(g, row++, 0, b.caption(QStringLiteral("拼音缩写")), f.pinyin);
    }
    // Beside a taller block the rows stay together at the top.
    g->setRowStretch(row, 1);
    g->setColumnStretch(1, 1);
    return box;
}

void addField(QGridLayout* grid, int row, int column, QWidget* caption, QWidget* field, int fieldSpan) {
    grid->addWidget(caption, row, column);
    grid->addWidget(field, row, column + 1, 1, fieldSpan);
}

} // namespace hj::mainwindow::pages
