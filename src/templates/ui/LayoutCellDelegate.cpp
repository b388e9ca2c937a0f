/*
 * Edits the cells of the print-position grid. The column decides between a spin box for numbers
 * and a combo box for choices, and the font list stands in when a column has no choices of its
 * own. Edits are committed at once and reach the model only through the writer callback, which may
 * refuse them. The font combo and its popup list are filtered so that typed text, input-method
 * text included, picks the first font whose name starts with it. Enter in an editor commits and
 * emits enterPressed, and paint draws every cell itself, with the remembered row in a fixed
 * colour.
 */
#include "templates/ui/LayoutCellDelegate.h"

#include "platform/print/FontTable.h"
#include "platform/ui/Colors.h"
#include "platform/ui/ComboLists.h"
#include "templates/PrintPositionModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QSpinBox>

namespace hj::templates::ui {

namespace {

// The remembered row's colour, stored as blue-green-red like every colour here.
constexpr quint32 kRememberedRowBgr = 15780518;

// What was typed into the font editor since it opened: the start of the name it chose.
constexpr char kTypedProperty[] = "hjTypedName";

// Case-insensitive prefix search in list order. Returns -1 when nothing matches; an empty start
// matches the first item.
int firstStartingWith(const QComboBox* combo, const QString& start) {
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).startsWith(start, Qt::CaseInsensitive)) {
            return i;
        }
    }
    return -1;
}

// Text typed as a name: printable, and not one of the keys the grid walks with.
QString typedText(const QKeyEvent* key) {
    // These keys keep their editing and navigation roles instead of being taken as part of a name.
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return {};
    default:
        break;
    }
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return {};
    }
    const QString text = key->text();
    return !text.isEmpty() && text.at(0).isPrint() ? text : QString();
}

} // namespace

LayoutCellDelegate::LayoutCellDelegate(Writer writer, QObject* parent)
    : QStyledItemDelegate(parent), m_writer(std::move(writer)) {}

// The list is cached and rebuilt only when the number of installed families differs from the count
// seen on the last call.
const QStringList& LayoutCellDelegate::fontList() {
    static QStringList fonts;
    static qsizetype familyCount = -1;
    QStringList families = QFontDatabase::families();
    if (familyCount != families.size()) {
        familyCount = families.size();
        // The names templates use come first: each keeps the cell metrics of the Windows
        // face it stands for, which an installed family's own name would lose.
        families.sort();
        fonts = hj::platform::print::FontTable::templateNames();
        for (const QString& f : families) {
            if (!fonts.contains(f)) {
                fonts.append(f);
            }
        }
    }
    return fonts;
}

QWidget* LayoutCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex& index) const {
    const PrintPositionModel::EditorSpec spec = PrintPositionModel::editorFor(index.column());
    // createEditor is const, but the connections need a non-const receiver to emit from.
    auto* self = const_cast<LayoutCellDelegate*>(this);
    QWidget* editor = nullptr;
    if (spec.editor == PrintPositionModel::Editor::Number) {
        auto* spin = new QSpinBox(parent);
        spin->setObjectName(QStringLiteral("SeSet"));
        spin->setRange(-99999, 99999);
        spin->setSingleStep(spec.step);
        spin->setFrame(false);
        // Each value change commits at once, so the writer sees every step of the spin box.
        connect(spin, &QSpinBox::valueChanged, self, [self, spin] { emit self->commitData(spin); });
        editor = spin;
    } else if (spec.editor == PrintPositionModel::Editor::Choice) {
        auto* combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("CmbSelect"));
        // An empty choice list marks the font column.
        combo->addItems(spec.choices.isEmpty() ? fontList() : spec.choices);
        // activated fires on the user's choice, not on setCurrentIndex, so loading the editor does
        // not commit.
        connect(combo, &QComboBox::activated, self, [self, combo] { emit self->commitData(combo); });
        // The list shows whole names however narrow the column.
        hj::platform::ui::fitDropDownToEntries(combo);
        if (spec.choices.isEmpty()) {
            // A font is chosen by typing the start of its name, through an input method too,
            // with the list open or closed.
            combo->setProperty(kTypedProperty, QString());
            combo->setAttribute(Qt::WA_InputMethodEnabled);
            // Here the popup view gets the delegate's filter; the combo itself is filtered as an
            // editor by the item view.
            combo->view()->installEventFilter(self);
            // Both are kept so that eventFilter can tell the font editor and its popup apart from
            // other objects.
            m_fontEditor = combo;
            m_fontList = combo->view();
        }
        editor = combo;
    }
    m_editor = editor;
    return editor;
}

void LayoutCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QString text = index.data(Qt::DisplayRole).toString();
    if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        const QSignalBlocker block(spin);
        // The blocker keeps setValue from firing the commit connection while the editor loads.
        spin->setValue(text.trimmed().toInt()); // 0 when the cell holds no number
    } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        const QSignalBlocker block(combo);
        int item = combo->findText(text, Qt::MatchExactly);
        // A font name the list lacks (a face not installed here) still shows as stored.
        if (item < 0 && PrintPositionModel::editorFor(index.column()).choices.isEmpty() && !text.isEmpty()) {
            // The stored name is inserted at the top so that it becomes the current item rather
            // than nothing.
            combo->insertItem(0, text);
            item = 0;
        }
        combo->setCurrentIndex(item);
    }
}

void LayoutCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                      const QModelIndex& index) const {
    QString text;
    if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        text = QString::number(spin->value());
    } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        if (combo->currentIndex() < 0) {
            return; // nothing chosen: the cell keeps its text
        }
        text = combo->itemText(combo->currentIndex());
    } else {
        return;
    }
    // Unchanged text is never written, so merely closing an editor changes nothing.
    if (text == index.data(Qt::DisplayRole).toString()) {
        return;
    }
    // The model takes the text only when a writer exists and accepts it; a refusal leaves the cell
    // as it was.
    if (m_writer && m_writer(index.row(), index.column(), text)) {
        model->setData(index, text, Qt::DisplayRole);
    }
}

void LayoutCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex&) const {
    editor->setGeometry(option.rect);
}

void LayoutCellDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
    if (m_editor == editor) {
        // Only the tracked editor clears the pointer, so an older editor destroyed late leaves a
        // newer one in place.
        m_editor = nullptr;
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

void LayoutCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QPalette& pal = opt.palette;
    QColor background;
    QColor textColor;
    // The remembered row overrides the selection colours. Otherwise the first two columns use
    // button colours and the rest use the base colours.
    if (index.row() == m_highlightRow) {
        background = hj::platform::ui::colorFromBgr(kRememberedRowBgr);
        textColor = Qt::black;
    } else if (opt.state & QStyle::State_Selected) {
        background = pal.color(QPalette::Highlight);
        textColor = pal.color(QPalette::HighlightedText);
    } else if (index.column() < 2) {
        background = pal.color(QPalette::Button);
        textColor = pal.color(QPalette::ButtonText);
    } else {
        background = pal.color(QPalette::Base);
        textColor = pal.color(QPalette::Text);
    }
    painter->save();
    painter->fillRect(opt.rect, background);
    painter->setPen(textColor);
    painter->setFont(opt.font);
    // Text starts two pixels in from the cell's left edge, on one line, centred vertically.
    const QRect textRect = opt.rect.adjusted(2, 0, 0, 0);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, opt.text);
    painter->restore();
}

bool LayoutCellDelegate::typeName(QComboBox* combo, const QString& text, bool erase) {
    // The typed prefix lives on the combo as a property, so it starts empty with each new editor.
    QString typed = combo->property(kTypedProperty).toString();
    if (erase) {
        // Backspace only shortens the prefix; the current item stays where it is.
        typed.chop(1);
        combo->setProperty(kTypedProperty, typed);
        return true;
    }
    // For example, with the prefix "Ar", typing "i" searches "Ari"; on a miss, "i" alone is
    // searched, and a second miss clears the prefix.
    typed += text;
    int found = firstStartingWith(combo, typed);
    if (found < 0) {
        // No name goes on like that: what was just typed starts a new one.
        typed = text;
        found = firstStartingWith(combo, typed);
    }
    combo->setProperty(kTypedProperty, found < 0 ? QString() : typed);
    if (found >= 0 && found != combo->currentIndex()) {
        // The list's own current index follows, so an open popup shows the choice, and the choice
        // commits at once.
        combo->setCurrentIndex(found);
        combo->view()->setCurrentIndex(combo->model()->index(found, combo->modelColumn()));
        emit commitData(combo);
    }
    return true;
}

bool LayoutCellDelegate::eventFilter(QObject* object, QEvent* event) {
    // Compared as objects only: the list is destroyed while its combo is.
    const bool fontEditor = m_fontEditor && object == m_fontEditor.data();
    if (fontEditor || (m_fontList && object == m_fontList.data())) {
        auto* font = qobject_cast<QComboBox*>(m_fontEditor.data());
        if (!font) {
            return false;
        }
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Backspace) {
                return typeName(font, {}, true);
            }
            if (const QString text = typedText(key); !text.isEmpty()) {
                return typeName(font, text, false);
            }
        } else if (event->type() == QEvent::InputMethod) {
            // Only committed input-method text counts; preedit text is ignored.
            if (const QString text = static_cast<QInputMethodEvent*>(event)->commitString();
                !text.isEmpty()) {
                return typeName(font, text, false);
            }
        }
        if (!fontEditor) {
            return false; // the open list's other keys are its own
        }
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return and Enter commit the editor and are consumed, so the base filter's own handling
        // of these keys does not run.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (auto* editor = qobject_cast<QWidget*>(object)) {
                emit commitData(editor);
            }
            emit enterPressed();
            return true;
        }
    }
    // All other events, such as Tab and Escape, get the standard editor handling.
    return QStyledItemDelegate::eventFilter(object, event);
}

} // namespace hj::templates::ui
