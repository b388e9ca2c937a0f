#pragma once

#include "records/CombinedLog.h"
#include "records/DataGrid.h"
#include "records/DataKinds.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace hj::records {

class AddressBook;
class ListFile;
class TextList;

// What a load found: a file that could not be read at all, or rows that could not be read
// whole (the rest is shown either way).
struct LoadOutcome {
    bool ok = true;
    QString error;
    std::vector<RowNote> notes;
    QString notice; // read, but the clerk is told how (an encoding that could not be told)

    // Nothing to tell the clerk.
    bool clean() const { return ok && notes.empty() && notice.isEmpty(); }
    // The message naming the file and the lines (the first ten of them).
    QString message(const QString& path, int expectedFields) const;
};

// The data window's side without widgets: which kind it shows, from which file or list,
// under which caption, and the steps that load and save it. Files are read and written
// only here, through the platform's text-file routines; nothing is written unless save()
// or deleteData() is called.
class DataSession {
public:
    DataSession(const QString& programDir, AddressBook& units, TextList& usages, TextList& moreInfo);

    // Today, for the years of the logs (tests set their own).
    void setClock(std::function<QDate()> clock) { m_clock = std::move(clock); }
    QDate today() const { return m_clock(); }

    const QString& programDir() const { return m_programDir; }
    QString iniPath() const { return m_programDir + QStringLiteral("Brevanta.ini"); }

    DataKind kind() const { return m_kind; }
    // The file behind the grid (empty for kind 6), kept apart from the caption.
    const QString& filePath() const { return m_path; }
    // 往来单位数据, 用途数据, 附加信息数据, 打印记录汇总联查, or the file path.
    QString caption() const;
    // The template whose log or task list is shown.
    const QString& templateName() const { return m_template; }
    DataGrid& grid() { return m_grid; }
    const DataGrid& grid() const { return m_grid; }

    // --- loaders
    void LoadKhdwGrid();
    void LoadUsageGrid();
    void LoadMoreInfoGrid();
    // 信函物品 / 信函留言: the file when it exists, else the default entries.
    LoadOutcome LoadWordList(DataKind kind);
    // A log (4) or task list (5) file with the given header; a missing file is an error.
    LoadOutcome LoadGrid(DataKind kind, const QString& path, const QString& header,
                         const QString& templateName = {});
    // A task list whose file does not exist yet: no rows; the first save creates it.
    void showEmpty(DataKind kind, const QString& path, const QString& header, const QString& templateName);
    // Loads again what is shown, from its file or list.
    LoadOutcome reload();

    // --- print logs
    QString logPath(const QString& templateName, int year) const;
    // This year's log of the template, else last year's; empty when neither exists.
    QString currentLogPath(const QString& templateName) const;
    // 模版类型 of a template (-3 when it has none).
    int modelType(const QString& templateName) const;
    // The templates of a family's kinds, in list order (ReadNoteList).
    QStringList ReadNoteList(LogFamily family) const;

    // --- saving
    enum class SaveStatus { Saved, ChangedOnDisk, Failed };
    // Writes the grid to its file (or list). A file that changed since it was loaded (a
    // bill printed meanwhile appends to its log) is not overwritten: ChangedOnDisk, and
    // changedMessage() says so. A failed write leaves the file as it was: Failed, with
    // the reason in `error`.
    SaveStatus save(QString* error);
    // The empty grid's answer: deletes the file (the lists in memory go back to their
    // defaults). ChangedOnDisk as for save().
    SaveStatus deleteData(QString* error);
    bool changedOnDisk() const;
    QString changedMessage() const;

    // --- column settings ([显示隐藏列]: one character a column, "1" hidden)
    QString ReadColSet(const QString& key) const;
    bool WriteColSet(const QString& key, const QString& value, QString* error);

    // --- combined query (kind 6)
    // Starts an empty combination with the family's header.
    void startCombined(const QString& header);
    // ComboLog: this year's logs of the templates (those that have one), every line in
    // the grid. Returns the messages of files that could not be read.
    QStringList ComboLog(const QStringList& templates);
    const CombinedLog& combined() const { return m_combined; }
    // The checks of the template list at the last combination (CheckSame).
    const QString& combinedChecks() const { return m_checks; }
    void setCombinedChecks(const QString& checks) { m_checks = checks; }
    // Shows the lines that meet the query; an empty result leaves the grid as it is.
    LogQueryResult query(const LogQuery& q);
    // 取消查询: every combined line again.
    void showAllCombined();

private:
    // LoadGrid; a word list (an editor may have left it in UTF-8) is taken as its GBK text.
    LoadOutcome loadFile(DataKind kind, const QString& path, const QString& header,
                         const QString& templateName, bool wordList);
    static bool wordListAsGbk(const QString& path, QByteArray& bytes, LoadOutcome& outcome);
    struct Stamp {
        bool exists = false;
        qint64 size = 0;
        QDateTime modified;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp stampOf(const QString& path);
    ListFile* memoryList() const;
    void loadFromList(DataKind kind, const ListFile& list, const QString& header);
    void begin(DataKind kind, const QString& path, const QString& header, const QString& templateName);

    QString m_programDir;
    AddressBook& m_units;
    TextList& m_usages;
    TextList& m_moreInfo;
    std::function<QDate()> m_clock;

    DataKind m_kind = DataKind::None;
    QString m_path;
    QString m_header;
    QString m_template;
    Stamp m_stamp;
    quint64 m_listGeneration = 0;
    DataGrid m_grid;
    CombinedLog m_combined;
    QString m_checks;
};

} // namespace hj::records
