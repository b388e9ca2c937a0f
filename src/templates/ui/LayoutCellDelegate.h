#pragma once

#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>

class QComboBox;

namespace hj::templates::ui {

// The in-cell editors of the layout grid (SGset) and its painting. Number columns get a
// spin box (SeSet), choice columns a combo (CmbSelect); every change is handed to the
// writer at once, so printing sees it without a save. Enter in an editor is reported
// instead of closing it, for the grid's Enter walk. Cells of the remembered row are
// painted light blue with black text.
class LayoutCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Writes a cell (table row = layout row - 1); false when the cell refuses the text.
    using Writer = std::function<bool(int row, int column, const QString& text)>;

    LayoutCellDelegate(Writer writer, QObject* parent = nullptr);

    // Grid row (0-based) painted as the remembered row; -1 for none.
    void setHighlightRow(int row) { m_highlightRow = row; }
    int highlightRow() const { return m_highlightRow; }

    // The editor open now, if any.
    QWidget* currentEditor() const { return m_editor; }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // The screen's font families, sorted; read again only when their number changed.
    static const QStringList& fontList();

signals:
    void enterPressed();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    // A name typed into the font editor: the first font whose name starts with what was
    // typed since the editor opened (or, when none does, with the text just typed) is
    // chosen and written.
    bool typeName(QComboBox* combo, const QString& text, bool erase);

    Writer m_writer;
    int m_highlightRow = -1;
    mutable QPointer<QWidget> m_editor;
    // The font editor and its drop-down list, while they live.
    mutable QPointer<QObject> m_fontEditor;
    mutable QPointer<QObject> m_fontList;
};

} // namespace hj::templates::ui
