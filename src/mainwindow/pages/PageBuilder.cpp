/*
 * Creates bill-page controls owned by the owner widget, each given its object name through
 * named(), and lays them out in rows and grids. put() stores a new control in the page member a
 * Control points at, so party and printButtons create and record the page's pointers in one step.
 * party turns a PartyControls into a PartyFields and partyBlock arranges that in a group box grid.
 * headerLine, partyRow and printButtons return layouts without a parent, which the caller must
 * place in a layout of its own.
 */
#include "mainwindow/pages/PageBuilder.h"

#include "mainwindow/pages/BillNumberBox.h"

#include <limits>

#include "mainwindow/FindList.h"
#include "mainwindow/LineControl.h"

#include <QHBoxLayout>

namespace hj::mainwindow::pages {

using hj::platform::ui::ClickLabel;
using hj::platform::ui::LazyCombo;
using hj::platform::ui::RadioGroup;

namespace {
// Dereferences c.member unconditionally, so the member must be set; callers test the optional
// members first.
template <typename W> W* put(const Control<W>& c, W* w) {
    *c.member = w;
    return w;
}

// Province, city or county and district edits on one line with their unit words.
QHBoxLayout* placeRow(QWidget* parent, QLineEdit* province, QLineEdit* city, QLineEdit* district) {
    // Each edit has stretch 1 and each unit label 0, so the three edits share the spare width
    // equally.
    auto* h = new QHBoxLayout;
    h->addWidget(province, 1);
    h->addWidget(new QLabel(QStringLiteral("省"), parent));
    h->addWidget(city, 1);
    h->addWidget(new QLabel(QStringLiteral("市/县"), parent));
    h->addWidget(district, 1);
    h->addWidget(new QLabel(QStringLiteral("区"), parent));
    return h;
}
} // namespace

QComboBox* PageBuilder::combo(const char* name, bool editable, const QStringList& items, int tag) const {
    return setUp(named(new LazyCombo(m_owner), name), editable, items, tag);
}

// Always editable, with no preset items; the concrete type is returned because setUp gives back
// only a QComboBox.
LookupCombo* PageBuilder::lookupCombo(const char* name, int tag) const {
    auto* c = named(new LookupCombo(m_owner), name);
    setUp(c, true, {}, tag);
    return c;
}

// An editable combo gets no completion, and NoInsert keeps typed text from being added as an item.
// Resetting index and text after the items are added makes it start blank instead of showing its
// first item; a non-editable combo keeps the first item. The tag goes into the dynamic property
// "tag".
QComboBox* PageBuilder::setUp(LazyCombo* c, bool editable, const QStringList& items, int tag) const {
    if (editable) {
        c->makeEditable(LazyCombo::Completion::None);
        c->setInsertPolicy(QComboBox::NoInsert);
    }
    c->addItems(items);
    if (editable) {
        c->setCurrentIndex(-1);
        c->setEditText(QString());
    }
    c->setProperty("tag", tag);
    // Eight characters wide whatever it holds (the combo sizes itself so).
    c->setMinimumContentsLength(8);
    return c;
}

QLineEdit* PageBuilder::edit(const char* name, int maxLength) const {
    auto* e = named(new QLineEdit(m_owner), name);
    // Zero or a negative length keeps QLineEdit's own limit.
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
    // The range is set before the value so the value is clamped into this range and not the spin
    // box's default one.
    s->setRange(minimum, maximum);
    s->setValue(value);
    return s;
}

BillNumberBox* PageBuilder::billNumber(const char* name) const {
    auto* s = named(new BillNumberBox(m_owner), name);
    s->setRange(0, std::numeric_limits<int>::max());
    return s;
}

QPushButton* PageBuilder::button(const char* name, const QString& caption) const {
    auto* b = named(new QPushButton(caption, m_owner), name);
    // Keeps the button from becoming the default one that Enter presses while it has focus.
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
    // Unnamed, right-aligned and vertically centred so captions line up against their fields.
    auto* l = new QLabel(text, m_owner);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QHBoxLayout* PageBuilder::headerLine(const QString& listCaption, QComboBox* list,
                                     const QList<QWidget*>& between, QSpinBox* number,
                                     const QString& dateCaption, QLineEdit* date) const {
    // Spare width goes 3 : 1 : 1 to the list, the number and the date; captions and the widgets
    // between take none.
    auto* h = new QHBoxLayout;
    h->addWidget(caption(listCaption));
    h->addWidget(list, 3);
    for (QWidget* w : between) {
        h->addWidget(w);
    }
    h->addWidget(caption(QStringLiteral("票据号码")));
    h->addWidget(number, 1);
    h->addWidget(caption(dateCaption));
    h->addWidget(date, 1);
    return h;
}

QGroupBox* PageBuilder::party(const char* name, const QString& title, const PartyControls& c) const {
    PartyFields f;
    // The title, name, account and bank members must be set. Bank-location edits are made only
    // when the province member is set, and then city and district must be set too; pinyin is
    // optional and limited to 20 characters.
    f.title = put(c.title, clickLabel(c.title.objectName, title));
    // The name's drop-down is the shared find list, which copes with any address book.
    f.name = put<QComboBox>(c.name, lookupCombo(c.name.objectName, 1));
    f.account = put(c.account, combo(c.account.objectName, true, {}, 2));
    f.bank = put(c.bank, combo(c.bank.objectName, true));
    if (c.province.member) {
        f.province = put(c.province, edit(c.province.objectName));
        f.city = put(c.city, edit(c.city.objectName));
        f.district = put(c.district, edit(c.district.objectName));
    }
    if (c.pinyin.member) {
        f.pinyin = put(c.pinyin, edit(c.pinyin.objectName, 20));
    }
    return partyBlock(*this, name, f);
}

QHBoxLayout* PageBuilder::partyRow(QWidget* left, Control<LineControl> line, QWidget* right) const {
    // The line is 60 wide and twice its arrow length high, with an arrow at its end; it takes no
    // stretch and sits centred between the two blocks, which share the width equally.
    LineControl* arrow = put(line, named(new LineControl(m_owner), line.objectName));
    arrow->setShowArrows(LineControl::Arrows::End);
    arrow->setFixedSize(60, 2 * arrow->arrowLength());
    auto* h = new QHBoxLayout;
    h->addWidget(left, 1);
    h->addWidget(arrow, 0, Qt::AlignVCenter);
    h->addWidget(right, 1);
    return h;
}

QHBoxLayout* PageBuilder::printButtons(Control<QPushButton> print, Control<QPushButton> taskSave,
                                       Control<QSpinBox> task) const {
    QPushButton* p = put(print, button(print.objectName, QStringLiteral("打印(&P)")));
    QPushButton* s = put(taskSave, button(taskSave.objectName, QStringLiteral("批打保存(&S)")));
    // A 1 … 1 range holds the value at 1; hidden here. After the stretch come the spin, 批打保存 and
    // 打印, so all three sit at the right.
    QSpinBox* t = put(task, spin(task.objectName, 1, 1, 1));
    t->setVisible(false);
    auto* h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(t);
    h->addWidget(s);
    h->addWidget(p);
    return h;
}

void addAddressRows(const PageBuilder& b, QGridLayout* grid, int row, QLineEdit* province, QLineEdit* city,
                    QLineEdit* district, QLineEdit* address) {
    grid->addWidget(b.caption(QStringLiteral("地区")), row, 0);
    // The unit labels are owned by the grid's widget. The place row spans field columns 1 to 3,
    // and the address goes on the next row across the same three columns.
    grid->addLayout(placeRow(grid->parentWidget(), province, city, district), row, 1, 1, 3);
    addField(grid, row + 1, 0, b.caption(QStringLiteral("详细地址")), address, 3);
}

// Rows are numbered as they are added: with a title and pinyin but no bank location they are title
// 0, name 1, account 2, bank 3, pinyin 4, and row 5 takes the stretch. The group box has an empty
// title.
QGroupBox* partyBlock(const PageBuilder& b, const char* name, const PartyFields& f) {
    auto* box = b.group(name, QString());
    auto* g = new QGridLayout(box);
    int row = 0;
    if (f.title) {
        QFont font = f.title->font();
        // The party title is 15% larger than the field captions and bold, and it spans both
        // columns.
        font.setPointSizeF(font.pointSizeF() * 1.15);
        font.setBold(true);
        f.title->setFont(font);
        g->addWidget(f.title, row++, 0, 1, 2);
    }
    addField(g, row++, 0, b.caption(QStringLiteral("全称")), f.name);
    addField(g, row++, 0, b.caption(QStringLiteral("账号")), f.account);
    addField(g, row++, 0, b.caption(QStringLiteral("开户银行")), f.bank);
    if (f.province) {
        g->addWidget(b.caption(QStringLiteral("银行地点")), row, 0);
        g->addLayout(placeRow(box, f.province, f.city, f.district), row++, 1);
    }
    if (f.pinyin) {
        addField(g, row++, 0, b.caption(QStringLiteral("拼音缩写")), f.pinyin);
    }
    // Beside a taller block the rows stay together at the top.
    g->setRowStretch(row, 1);
    // The field column takes all spare width, so the captions stay as narrow as their text.
    g->setColumnStretch(1, 1);
    return box;
}

void addField(QGridLayout* grid, int row, int column, QWidget* caption, QWidget* field, int fieldSpan) {
    // The caption names the field (for screen readers, and for the exception report,
    // which masks fields named as passwords).
    if (auto* label = qobject_cast<QLabel*>(caption)) {
        // Only a QLabel caption can take the field as its buddy; other widgets are placed without
        // one.
        label->setBuddy(field);
    }
    grid->addWidget(caption, row, column);
    // The field goes one column to the right of its caption and spans fieldSpan columns.
    grid->addWidget(field, row, column + 1, 1, fieldSpan);
}

} // namespace hj::mainwindow::pages
