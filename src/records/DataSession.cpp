/*
 * Fills a data window's grid from one of three lists held in memory or from a GBK file, and saves
 * or deletes that source again. Every load passes through begin(), which records kind, path,
 * header and template and empties the grid. A list load then remembers the list's generation,
 * while a file load remembers a stamp of existence, size and UTC modification time. Save and
 * delete compare these against the present source first and refuse when it has changed. Word lists
 * that are missing show default entries, and UTF-8 word lists are converted to GBK. Column
 * visibility settings and the combined query over several templates' logs go through an ini file
 * and m_combined.
 */
#include "records/DataSession.h"

#include "platform/Folders.h"
#include "platform/Gbk.h"
#include "platform/IniFile.h"
#include "platform/StoredText.h"
#include "platform/TextFile.h"
#include "records/AddressBook.h"
#include "records/PrintLog.h"
#include "records/TextList.h"
#include "templates/ModelKinds.h"
#include "templates/TemplateList.h"
#include "templates/TemplateStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace hj::records {

namespace {
const QString kColumnSection = QStringLiteral("显示隐藏列");
// With 14 notes, for example, message() lists the first 10 and then adds "……（共14处）".
constexpr std::size_t kNotesShown = 10;

// Callers may pass a null error pointer, in which case the text is dropped.
void setError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}
} // namespace

// A failed load shows only its error, and a load without notes shows only its notice, which may be
// empty. Otherwise the notice, if any, is followed by a blank line and then the listed notes.
QString LoadOutcome::message(const QString& path, int expectedFields) const {
    if (!ok) {
        return error;
    }
    if (notes.empty()) {
        return notice;
    }
    QStringList lines;
    for (std::size_t i = 0; i < notes.size() && i < kNotesShown; ++i) {
        lines.append(notes[i].text(expectedFields));
    }
    if (notes.size() > kNotesShown) {
        lines.append(QStringLiteral("……（共%1处）").arg(notes.size()));
    }
    return (notice.isEmpty() ? QString() : notice + QStringLiteral("\n\n")) +
           QStringLiteral(
               "文件“%1”有些行没有完整读出：\n%2\n\n其余内容已经显示；不点“保存”就不会改动这个文件。")
               .arg(QDir::toNativeSeparators(path), lines.join(u'\n'));
}

// The folder gets its trailing slash once here. m_clock is a callable, so the current date is read
// each time it is called rather than fixed at construction.
DataSession::DataSession(const QString& programDir, AddressBook& units, TextList& usages, TextList& moreInfo)
    : m_programDir(hj::platform::Folders::withSlash(programDir)), m_units(units), m_usages(usages),
      m_moreInfo(moreInfo), m_clock([] { return QDate::currentDate(); }) {}

QString DataSession::caption() const {
    switch (m_kind) {
    case DataKind::AddressBook:
        return QStringLiteral("往来单位数据");
    case DataKind::Usages:
        return QStringLiteral("用途数据");
    case DataKind::MoreInfo:
        return QStringLiteral("附加信息数据");
    case DataKind::CombinedQuery:
        return QStringLiteral("打印记录汇总联查");
    default:
        // File-backed kinds show their path with native separators; for None this may be an empty
        // string.
        return QDir::toNativeSeparators(m_path);
    }
}

// A missing file leaves size and time at their defaults. The time is converted to UTC so that a
// comparison does not depend on the time zone setting.
DataSession::Stamp DataSession::stampOf(const QString& path) {
    const QFileInfo info(path);
    Stamp s;
    s.exists = info.exists();
    if (s.exists) {
        s.size = info.size();
        s.modified = info.lastModified().toUTC();
    }
    return s;
}

// The grid gets the header's titles and loses its rows; m_stamp and m_listGeneration are left to
// each loader to set.
void DataSession::begin(DataKind kind, const QString& path, const QString& header,
                        const QString& templateName) {
    m_kind = kind;
    m_path = path;
    m_header = header;
    m_template = templateName;
    m_grid.reset(DataKinds::titles(header));
}

// Returns the backing list only for the three memory-backed kinds. It can hand out a non-const
// pointer from a const method because the members are references.
ListFile* DataSession::memoryList() const {
    switch (m_kind) {
    case DataKind::AddressBook:
        return &m_units;
    case DataKind::Usages:
        return &m_usages;
    case DataKind::MoreInfo:
        return &m_moreInfo;
    default:
        return nullptr;
    }
}

void DataSession::loadFromList(DataKind kind, const ListFile& list, const QString& header) {
    begin(kind, list.path(), header, {});
    m_grid.setLines(list.lines());
    // changedOnDisk compares against this generation to notice another edit of the same list after
    // this load.
    m_listGeneration = list.generation();
}

void DataSession::LoadKhdwGrid() {
    loadFromList(DataKind::AddressBook, m_units, DataKinds::addressBookHeader());
}

void DataSession::LoadUsageGrid() {
    loadFromList(DataKind::Usages, m_usages, DataKinds::usagesHeader());
}

void DataSession::LoadMoreInfoGrid() {
    loadFromList(DataKind::MoreInfo, m_moreInfo, DataKinds::moreInfoHeader());
}

// An existing file goes through the word-list path with its encoding check. A missing one shows
// the defaults one per row, marked saved so the defaults alone are no change, and its stamp
// records no file so that a save may create it.
LoadOutcome DataSession::LoadWordList(DataKind kind) {
    const QString path = DataKinds::wordListPath(m_programDir, kind);
    if (QFileInfo::exists(path)) {
        return loadFile(kind, path, DataKinds::wordListHeader(kind), {}, true);
    }
    begin(kind, path, DataKinds::wordListHeader(kind), {});
    QList<QStringList> rows;
    for (const QString& entry : DataKinds::wordListDefaults(kind)) {
        rows.append({entry});
    }
    m_grid.setRows(rows);
    m_grid.markSaved();
    m_stamp = stampOf(path);
    return {};
}

LoadOutcome DataSession::LoadGrid(DataKind kind, const QString& path, const QString& header,
                                  const QString& templateName) {
    return loadFile(kind, path, header, templateName, false);
}

LoadOutcome DataSession::loadFile(DataKind kind, const QString& path, const QString& header,
                                  const QString& templateName, bool wordList) {
    begin(kind, path, header, templateName);
    LoadOutcome outcome;
    QByteArray bytes;
    // The stamp is taken before reading, so a write landing between stamp and read makes a later
    // save report a change rather than overwrite unseen data.
    const Stamp stamp = stampOf(path);
    // A size of -1 never equals the stamp of an existing file, so changedOnDisk reports a change
    // and save stops while the file exists.
    const auto unread = [&] {
        outcome.ok = false;
        // Nothing was read: a save must not replace the file with an empty grid.
        m_stamp = Stamp{true, -1, {}};
        return outcome;
    };
    if (!hj::platform::TextFile::readBytes(path, bytes, &outcome.error)) {
        return unread();
    }
    if (wordList && !wordListAsGbk(path, bytes, outcome)) {
        return unread();
    }
    // The stamp is stored only once the bytes were read and accepted.
    m_stamp = stamp;
    outcome.notes = m_grid.setFileBytes(bytes);
    return outcome;
}

// An undecided encoding only adds a notice and loading goes on. Non-UTF-8 bytes pass through
// unchanged as GBK. UTF-8 bytes lose their mark, are decoded and are re-encoded to GBK. Characters
// GBK cannot hold are named in the error and stop the load.
bool DataSession::wordListAsGbk(const QString& path, QByteArray& bytes, LoadOutcome& outcome) {
    using hj::platform::StoredText;
    const StoredText::Reading reading = StoredText::detect(bytes);
    if (reading.undecided) {
        outcome.notice = StoredText::undecidedNotice(path);
    }
    if (reading.encoding != StoredText::Encoding::Utf8) {
        return true;
    }
    // An editor's UTF-8 file: shown, and saved, as the GBK text it holds.
    QString bad;
    QByteArray gbk;
    if (!hj::platform::Gbk::encode(QString::fromUtf8(StoredText::withoutMark(bytes)), gbk, &bad)) {
        outcome.error = StoredText::unencodableNotice(path, bad);
        return false;
    }
    bytes = std::move(gbk);
    return true;
}

// The grid stays empty under the header; the stamp of a missing path records no file, so a save
// may write it.
void DataSession::showEmpty(DataKind kind, const QString& path, const QString& header,
                            const QString& templateName) {
    begin(kind, path, header, templateName);
    m_stamp = stampOf(path);
}

// Repeats the load for the current kind. A log or task file that has vanished shows an empty grid
// instead of an error. CombinedQuery and None return success and leave the grid as it is.
LoadOutcome DataSession::reload() {
    switch (m_kind) {
    case DataKind::AddressBook:
        LoadKhdwGrid();
        return {};
    case DataKind::Usages:
        LoadUsageGrid();
        return {};
    case DataKind::MoreInfo:
        LoadMoreInfoGrid();
        return {};
    case DataKind::Goods:
    case DataKind::Messages:
        return LoadWordList(m_kind);
    case DataKind::PrintLog:
    case DataKind::TaskList:
        if (!QFileInfo::exists(m_path)) {
            showEmpty(m_kind, m_path, m_header, m_template);
            return {};
        }
        return LoadGrid(m_kind, m_path, m_header, m_template);
    default:
        return {};
    }
}

// --- logs

QString DataSession::logPath(const QString& templateName, int year) const {
    return PrintLog::filePath(m_programDir, templateName, year);
}

// Tries the current year's log and then the previous year's; returns an empty string when neither
// file exists.
QString DataSession::currentLogPath(const QString& templateName) const {
    const int year = today().year();
    for (const int y : {year, year - 1}) {
        const QString path = logPath(templateName, y);
        if (QFileInfo::exists(path)) {
            return path;
        }
    }
    return {};
}

int DataSession::modelType(const QString& templateName) const {
    return hj::templates::TemplateStore(m_programDir).GetModelType(templateName);
}

// Concatenates the template names of each bill kind of the family in the order familyKindNames
// gives. Kind names that ModelKinds cannot resolve are skipped.
QStringList DataSession::ReadNoteList(LogFamily family) const {
    const hj::templates::TemplateList lists(m_programDir);
    QStringList names;
    for (const QString& kindName : DataKinds::familyKindNames(family)) {
        if (const auto kind = hj::templates::ModelKinds::fromName(kindName)) {
            names += lists.readModelList(*kind);
        }
    }
    return names;
}

// --- saving

bool DataSession::changedOnDisk() const {
    // Memory-backed kinds compare generations only, and the combined query and None never report a
    // change.
    if (const ListFile* list = memoryList()) {
        return list->generation() != m_listGeneration;
    }
    if (m_kind == DataKind::CombinedQuery || m_kind == DataKind::None) {
        return false;
    }
    const Stamp now = stampOf(m_path);
    // A file deleted since it was loaded is written anew from the grid.
    return now.exists && !(now == m_stamp);
}

// The wording depends on whether the data comes from a list in memory or from a file on disk.
QString DataSession::changedMessage() const {
    if (memoryList()) {
        return QStringLiteral("%1在打开以后已经被改动过。为了不丢失这些改动，这次没有保存。\n\n"
                              "是否重新读取？（重新读取后，刚才在这里做的修改需要重做）")
            .arg(caption());
    }
    return QStringLiteral(
               "文件“%"
               "1”在打开以后已经被改动过（例如刚刚又打印了票据）。为了不丢失新的记录，这次没有保存。\n\n"
               "是否重新读取这个文件？（重新读取后，刚才在这里做的修改需要重做）")
        .arg(QDir::toNativeSeparators(m_path));
}

// The change check comes first, so nothing is written over another edit. For lists, the generation
// is read again after saving because the save itself changes it.
DataSession::SaveStatus DataSession::save(QString* error) {
    if (changedOnDisk()) {
        return SaveStatus::ChangedOnDisk;
    }
    if (ListFile* list = memoryList()) {
        // Line by line: a hundred thousand imported units are not held twice over.
        if (!list->saveLines(
                m_grid.rowCount(), [this](qsizetype row) { return m_grid.line(int(row)); }, error)) {
            return SaveStatus::Failed;
        }
        m_listGeneration = list->generation();
        m_grid.markSaved();
        return SaveStatus::Saved;
    }
    // Without a path there is nowhere to write, so this covers the combined query as well.
    if (m_path.isEmpty() || m_kind == DataKind::CombinedQuery) {
        setError(error, QStringLiteral("汇总联查的数据不能保存。"));
        return SaveStatus::Failed;
    }
    QByteArray bytes;
    QString why;
    // fileBytes fails when an edited row holds characters GBK cannot hold; in that case nothing is
    // written.
    if (!m_grid.fileBytes(bytes, &why)) {
        setError(error, QStringLiteral("无法保存文件“%1”：%2").arg(QDir::toNativeSeparators(m_path), why));
        return SaveStatus::Failed;
    }
    if (!hj::platform::TextFile::saveBytes(m_path, bytes, error)) {
        return SaveStatus::Failed;
    }
    // The stamp is taken again after writing, so this program's own save is not later taken for
    // someone else's change.
    m_stamp = stampOf(m_path);
    m_grid.markSaved();
    return SaveStatus::Saved;
}

// Checked like save. A file that is already missing counts as deleted, and the new stamp records
// no file. The grid keeps its rows but is marked saved.
DataSession::SaveStatus DataSession::deleteData(QString* error) {
    if (changedOnDisk()) {
        return SaveStatus::ChangedOnDisk;
    }
    if (ListFile* list = memoryList()) {
        if (!list->removeFile(error)) {
            return SaveStatus::Failed;
        }
        m_listGeneration = list->generation();
        m_grid.markSaved();
        return SaveStatus::Saved;
    }
    QFile file(m_path);
    if (file.exists() && !file.remove()) {
        setError(
            error,
            QStringLiteral("无法删除文件“%1”：%2").arg(QDir::toNativeSeparators(m_path), file.errorString()));
        return SaveStatus::Failed;
    }
    m_stamp = stampOf(m_path);
    m_grid.markSaved();
    return SaveStatus::Saved;
}

// --- column settings

QString DataSession::ReadColSet(const QString& key) const {
    // A key that is absent reads as "0".
    return hj::platform::IniFile(iniPath()).readString(kColumnSection, key, QStringLiteral("0"));
}

bool DataSession::WriteColSet(const QString& key, const QString& value, QString* error) {
    hj::platform::IniFile ini(iniPath());
    // A failure in either writing the key or saving the file reports the ini file's own error
    // text.
    if (!ini.writeString(kColumnSection, key, value) || !ini.save()) {
        setError(error, ini.errorString());
        return false;
    }
    return true;
}

// --- combined query

void DataSession::startCombined(const QString& header) {
    // The combined query has no path, and both the loaded lines and m_checks start empty.
    begin(DataKind::CombinedQuery, {}, header, {});
    m_combined.clear();
    m_checks.clear();
}

// Only the current year's logs are read, and templates without such a file are skipped silently.
// Read errors are returned while the grid shows every line that did load.
QStringList DataSession::ComboLog(const QStringList& templates) {
    m_combined.clear();
    const int year = today().year();
    QStringList paths;
    for (const QString& name : templates) {
        const QString path = logPath(name, year);
        if (QFileInfo::exists(path)) {
            paths.append(path);
        }
    }
    const QStringList errors = m_combined.addFiles(paths);
    m_combined.showAll(m_grid);
    return errors;
}

// The grid changes only when lines were found, so a query that matches nothing leaves the previous
// rows shown.
LogQueryResult DataSession::query(const LogQuery& q) {
    LogQueryResult result = m_combined.query(m_grid.header(), q);
    if (!result.lines.empty()) {
        m_combined.show(m_grid, result.lines);
    }
    return result;
}

// Does nothing when no log lines are loaded, leaving the grid untouched.
void DataSession::showAllCombined() {
    if (m_combined.lineCount() > 0) {
        m_combined.showAll(m_grid);
    }
}

} // namespace hj::records
