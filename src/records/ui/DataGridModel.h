#pragma once

#include "records/DataGrid.h"

#include <QAbstractTableModel>
#include <vector>

namespace hj::records::ui {

// The data window's grid as the table view sees it: one view over the records' DataGrid,
// with no item per cell. Display texts are derived here: amounts in "1,234.50" (text
// that is no amount stays as it is), passwords masked unless revealed, the highlighted
// row (the last one clicked) in the active colour.
class DataGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataGridModel(DataGrid& grid, QObject* parent = nullptr);

    DataGrid& grid() { return m_grid; }

    // Around changes made to the grid directly (loads, queries).
    void beginChange();
    void endChange();
    // Runs `change` on the grid between the two, and returns what it returns.
    template <class Change> decltype(auto) changeRows(Change&& change) {
        beginChange();
        struct End {
            DataGridModel* model;
            ~End() { model->endChange(); }
        } end{this};
        return change();
    }

    void setEditable(bool editable) { m_editable = editable; }
    bool isEditable() const { return m_editable; }
    void setHighlightRow(int row);
    int highlightRow() const { return m_highlight; }
    // Columns whose title holds "密码" show "******" until revealed.
    void setPasswordsShown(bool shown);
    bool passwordsShown() const { return m_passwordsShown; }
    bool isPasswordColumn(int column) const;
    bool hasPasswordColumn() const;

    // Row operations, with the view told.
    void appendRow();
    void insertRow(int at);
    void removeRow(int at);
    void moveRow(int from, int to);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // The shown text of a cell.
    QString displayText(int row, int column) const;

private:
    QStringList widestTexts(int column) const;
    void readColumns();

    DataGrid& m_grid;
    bool m_editable = false;
    bool m_passwordsShown = false;
    int m_highlight = -1;
    int m_amountColumn = -1;
    std::vector<bool> m_passwordColumns;
    mutable quint64 m_widestGeneration = 0;
    mutable std::vector<std::vector<int>> m_widest;
};

} // namespace hj::records::ui
