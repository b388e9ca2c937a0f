#pragma once

#include "records/TaskFile.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace hj::records::ui {

// The task view of a task file (data kind 5): the rows under the page's header with their
// serials, the range to print and the auto-continue box, and 开始批打, which hands the
// range to the main window's batch start. A plain grid over the file; the
// data-management window takes this role over once it shows task files.
class TaskView : public QDialog {
    Q_OBJECT
public:
    // Starts the run (BtnTskStartClick's main-window half); false when it did not start
    // (it has said why).
    using Starter = std::function<bool(const QList<TaskRow>& rows, const QString& startText,
                                       const QString& endText, bool autoContinue)>;

    // `header` is "序号,<column>,…"; `amountColumn` the column (counting the serial) shown
    // as an amount, -1 for none.
    TaskView(const QString& path, const QString& header, int amountColumn, const QList<TaskRow>& rows,
             Starter start, QWidget* parent = nullptr);

    // Shows the file's rows modally (BtnLookTskClick): a missing file gives an empty grid
    // and empty range numbers; without a starter only the rows show (a log until the
    // data-management window shows logs). False with a message when the file cannot be read.
    static bool showTaskFile(const QString& path, const QString& header, int amountColumn, Starter start,
                             QWidget* parent, QString* error);

    // 开始批打.
    void BtnTskStartClick();

    QTableView* SgData;
    QLineEdit* EdtTskStartNo;
    QLineEdit* EdtTskEndNo;
    QCheckBox* ChbAutoContinue;
    QPushButton* BtnTskStart;

private:
    QList<TaskRow> m_rows;
    Starter m_start;
    QStandardItemModel* m_model;
};

} // namespace hj::records::ui
