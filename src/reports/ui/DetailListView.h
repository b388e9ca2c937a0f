#pragma once

#include "reports/ListViewItems.h"

#include <QStringList>
#include <QTreeView>
#include <vector>

namespace hj::reports::ui {

class DetailRowsModel;

// A detail list of the exception dialog (call stack, modules, processes): a view over
// ListViewItems that draws its rows itself. Header rows are bars with a fold box and a
// bold title; plain rows carry a picture and one text per column, cut with an ellipsis;
// empty rows are separator bands. A click on a header's box, or a double click anywhere
// on a header, folds or unfolds its group.
class DetailListView : public QTreeView {
    Q_OBJECT
public:
    explicit DetailListView(QWidget* parent = nullptr);
    ~DetailListView() override;

    // Fill the rows through items(), then call reload().
    ListViewItems& items() { return m_items; }
    void reload();

    // Column heads and the alignment of each column's texts (left where not given).
    void setColumns(const QStringList& heads, const std::vector<Qt::Alignment>& alignments = {});
    void setColumnWidths(const std::vector<int>& widths);
    std::vector<int> columnWidths() const;

    // Width of one indent step in pixels (the indent text's width, at least 14).
    int indentStep() const { return m_indentStep; }
    // Index into items() of a shown row, -1 when none.
    int itemOfRow(int viewRow) const;
    // The shown row of an item, -1 when hidden.
    int rowOfItem(int item) const;
    // Folds or unfolds a header; false for other rows.
    bool toggleItem(int item);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void drawHeaderRow(QPainter* painter, const QRect& rect, const ListViewRow& row) const;
    void drawPlainRow(QPainter* painter, const QRect& rect, const ListViewRow& row, bool selected) const;

    ListViewItems m_items;
    DetailRowsModel* m_model;
    std::vector<Qt::Alignment> m_alignments;
    int m_indentStep = 14;
};

} // namespace hj::reports::ui
