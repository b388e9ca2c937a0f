/*
 * Turns the rows of a bank-bill print log into task rows of the opposite bill kind, and writes
 * them to the target template's task file. targetOfModelType, targetPage and targetTable pick the
 * target, its page and its table. build walks the chosen grid rows, skips voided ones and maps
 * each row through taskValues, which reads the log's stored fields by fixed position. save then
 * makes the folder and writes the file. The message helpers and linkCandidates give the texts and
 * link choices shown around these steps.
 */
#include "records/LogTasks.h"

#include "platform/IniFile.h"
#include "records/DataGrid.h"
#include "templates/TemplateList.h"
#include "templates/TemplateStore.h"

#include <QDir>

namespace hj::records::LogTasks {

namespace {

// Stored fields of a bank-bill log line (the viewers' column minus one).
enum LogField {
    BillDate = 2,
    Voided = 6,
    Amount = 8,
    Usage = 10,
    PayeeName = 14,
    PayeeAccount = 15,
    PayeeBank = 16,
    MoreInfo = 18,
};

} // namespace

bool targetOfModelType(int modelType, Target* target) {
    if (modelType == 0) {
        *target = Target::DepositSlips;
        return true;
    }
    if (modelType == 2) {
        *target = Target::Cheques;
        return true;
    }
    return false;
}

int targetPage(Target target) {
    return target == Target::DepositSlips ? 1 : 0;
}

const TaskTable& targetTable(Target target, int targetModelType) {
    if (target == Target::Cheques) {
        return TaskTables::cheque();
    }
    return targetModelType == 3 ? TaskTables::depositSlipPayee() : TaskTables::depositSlipPayer();
}

QStringList taskValues(Target target, const TaskTable& table, const QStringList& logFields) {
    // QStringList::value gives an empty string past the end, so a short log row yields empty
    // values instead of reading out of range.
    const auto log = [&logFields](LogField f) { return logFields.value(int(f)); };
    return table.valuesFrom([&](TaskField field) -> QString {
        switch (field) {
        case TaskField::Date:
            return log(BillDate);
        case TaskField::PayeeName:
        // Payer and payee fields both take the log's payee. Whichever side the target table lists,
        // it receives the log's counterparty.
        case TaskField::PayerName:
            return log(PayeeName);
        case TaskField::PayeeAccount:
        case TaskField::PayerAccount:
            return log(PayeeAccount);
        case TaskField::PayeeBank:
        case TaskField::PayerBank:
            return log(PayeeBank);
        case TaskField::Amount:
            return log(Amount);
        case TaskField::Usage:
            return log(Usage);
        case TaskField::MoreInfo:
            return log(MoreInfo);
        case TaskField::BillKind:
            // Only deposit slips made from cheques get a fixed bill kind and a count of one;
            // cheques leave both empty.
            return target == Target::DepositSlips ? QStringLiteral("转账支票") : QString();
        case TaskField::BillCount:
            return target == Target::DepositSlips ? QStringLiteral("1") : QString();
        default:
            // 密码 and whatever else the log does not hold stay empty.
            return {};
        }
    });
}

QList<TaskRow> build(Target target, const TaskTable& table, const DataGrid& grid, int first, int last) {
    QList<TaskRow> rows;
    // Serials are clamped to 1 … rowCount. For example, first 0 and last 10 on a 4-row grid read
    // grid rows 0 to 3. A first above last gives an empty list.
    for (int serial = std::max(first, 1); serial <= last && serial <= grid.rowCount(); ++serial) {
        const QStringList fields = grid.fields(serial - 1);
        // The voided mark sits at stored field 6, so a row too short to hold it is never skipped.
        if (fields.value(Voided) == QStringLiteral("作废")) {
            continue;
        }
        rows.append(TaskRow::fromFields(taskValues(target, table, fields)));
    }
    return rows;
}

bool save(const QString& programDir, const QString& templateName, const QList<TaskRow>& rows,
          QString* error) {
    const QString folder = TaskFile::folder(programDir);
    // mkpath also succeeds when the folder already exists. The message is set only when the caller
    // passes `error`.
    if (!QDir().mkpath(folder)) {
        if (error) {
            *error = QStringLiteral("无法建立文件夹“%1”").arg(QDir::toNativeSeparators(folder));
        }
        return false;
    }
    return TaskFile::write(TaskFile::filePath(programDir, templateName), rows, error);
}

QString badRangeMessage(Target target) {
    // The two texts differ only in the trailing full-width exclamation mark, which the
    // deposit-slip builder shows.
    return target == Target::DepositSlips ? QStringLiteral("输入的序号有误！")
                                          : QStringLiteral("输入的序号有误");
}

QString replaceQuestion(const QString& templateName) {
    return templateName + QStringLiteral("好像已经包含有批量打印数据了！\r\n"
                                         "选择 是，用刚才生成的数据 替换 原来的数据\r\n"
                                         "选择 否，将刚才生成的数据 添加 到原来的数据后面\r\n"
                                         "选择 取消，放弃刚才的生成的数据。");
}

QString doneQuestion() {
    return QStringLiteral("批打数据生成完成！\r\n\r\n是否自动显示刚才生成的批打数据，以便快速开始批打？");
}

QStringList linkCandidates(const QString& programDir, Target target, const QString& logTemplate, int* index) {
    const hj::templates::TemplateList lists(programDir);
    const bool slips = target == Target::DepositSlips;
    const QStringList names =
        lists.readModelList(slips ? hj::templates::ModelKind::DepositSlip : hj::templates::ModelKind::Cheque);
    // Slips keep templates of type 2 and cheques of type 0. When no template has that type, every
    // template of the kind is offered.
    QStringList candidates = lists.FilterModelsByType(names, slips ? 2 : 0);
    if (candidates.isEmpty()) {
        candidates = names;
    }
    const hj::templates::TemplateStore store(programDir);
    int stored = 0;
    if (!logTemplate.isEmpty()) {
        const hj::platform::IniFile ini(store.ModelIniFile(logTemplate));
        stored =
            ini.readInteger(QStringLiteral("选项设置"),
                            slips ? QStringLiteral("联动进账单索引") : QStringLiteral("联动转账支票索引"), 0);
    }
    *index = stored >= 0 && stored < candidates.size() ? stored : 0;
    return candidates;
}

} // namespace hj::records::LogTasks
