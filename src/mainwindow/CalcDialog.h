#pragma once

#include "mainwindow/CalcModel.h"

#include <QDialog>
#include <QTableWidget>
#include <functional>

class QLabel;
class QPushButton;
class QStatusBar;

namespace hj::mainwindow {

// The grid of the adding machine: Enter on a cell (editing or not) moves down a row.
class CalcGrid : public QTableWidget {
    Q_OBJECT
public:
    using QTableWidget::QTableWidget;

signals:
    void enterPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
};

// The adding machine (TFrmCalc, 金额合计): a column of amounts with a running total that
// 返回 writes into the amount field of the page that opened it.
class CalcDialog : public QDialog {
    Q_OBJECT
public:
    // `writeBack` receives the total as the status panel shows it ("1,334.50"); an empty
    // function (a page without an amount field) makes 返回 only close the window.
    explicit CalcDialog(std::function<void(const QString&)> writeBack, QWidget* parent = nullptr);

    CalcModel& model() { return m_model; }

    void FormShow();
    void sgCalcSetEditText(int row, const QString& text);
    void sgCalcSelectCell(int previousRow);
    void sgCalcKeyDown(); // Enter
    void sgCalcClick(int row, int column);
    void Sumdata();
    void BtnInsertClick();
    void BtnDelClick();
    void BtnSumClick();

    CalcGrid* sgCalc;
    QPushButton* BtnDel;
    QPushButton* BtnInsert;
    QPushButton* BtnSum;
    QPushButton* Button1;
    QStatusBar* StatusBar1;
    QLabel* amountPanel; // panel 1: the amount of the current cell
    QLabel* totalPanel;  // panel 3: the total

protected:
    void showEvent(QShowEvent* event) override;

private:
    void loadGrid();
    int currentDataRow() const;
    void setCurrent(int dataRow);

    CalcModel m_model;
    std::function<void(const QString&)> m_writeBack;
    bool m_loading = false;
};

} // namespace hj::mainwindow
