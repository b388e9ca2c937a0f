#include "records/ListFile.h"

#include "platform/Gbk.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace hj::records {

namespace {
void setError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}
} // namespace

ListFile::ListFile(const QString& path, const QStringList& defaultLines, QObject* parent)
    : QObject(parent), m_path(path), m_defaults(defaultLines) {}

QString ListFile::listName() const {
    return QFileInfo(m_path).completeBaseName();
}

bool ListFile::fileExists() const {
    return QFileInfo::exists(m_path);
}

ListFile::ReadResult ListFile::read(const QString& path) {
    ReadResult r;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        r.outcome = ReadResult::Missing;
        return r;
    }
    QByteArray bytes;
    if (!platform::TextFile::readBytes(path, bytes, &r.why)) {
        r.outcome = ReadResult::Unreadable;
        return r;
    }
    r.outcome = ReadResult::Read;
    QString cut;
    r.lines = platform::TextFile::splitLines(platform::Gbk::decode(bytes), &cut);
    const QString name = QFileInfo(path).completeBaseName();
    QStringList notes;
    if (!cut.isEmpty()) {
        // Half a line left by an interrupted write is no record; the clerk sees what it held.
        notes.append(QStringLiteral("%1的第%2行没有行尾，可能是写入时被中断留下的半行，没有读入：%3")
                         .arg(name)
                         .arg(r.lines.size() + 1)
                         .arg(cut));
    }
    QList<int> damaged;
    for (qsizetype i = 0; i < r.lines.size(); ++i) {
        if (r.lines.at(i).contains(QChar::ReplacementCharacter)) {
            damaged.append(int(i));
        }
    }
    if (!damaged.isEmpty()) {
        // Keep the bytes of the damaged lines so that saving the list writes them back as
        // they were instead of refusing every later save.
        const QList<QByteArray> raw = bytes.split('\n');
        QStringList numbers;
        for (const int i : damaged) {
            QByteArray line = raw.value(i);
            if (line.endsWith('\r')) {
                line.chop(1);
            }
            r.rawLines.insert(r.lines.at(i), line);
            numbers.append(QString::number(i + 1));
        }
        notes.append(QStringLiteral("%1的第%2行含有无法识别的字符（显示为“�”），保存时按原样保留。")
                         .arg(name, numbers.join(QStringLiteral("、"))));
    }
    r.notice = notes.join(u'\n');
    return r;
}

bool ListFile::load(QString* error) {
    return adopt(read(m_path), error);
}

bool ListFile::adopt(ReadResult result, QString* error) {
    switch (result.outcome) {
    case ReadResult::Missing:
        m_readFailed = false;
        m_notice.clear();
        m_rawLines.clear();
        setLines(m_defaults);
        return true;
    case ReadResult::Unreadable:
        m_readFailed = true;
        m_notice.clear();
        m_rawLines.clear();
        setLines({});
        setError(
            error,
            QStringLiteral("%1\n%2没有读出，原文件保持不变；在重新读取成功以前，不会向这个文件保存任何内容。")
                .arg(result.why, listName()));
        return false;
    case ReadResult::Read:
        break;
    }
    m_readFailed = false;
    m_notice = std::move(result.notice);
    m_rawLines = std::move(result.rawLines);
    setLines(std::move(result.lines));
    return true;
}

bool ListFile::encodeLines(const QStringList& lines, QByteArray& bytes, QString* error) const {
    return encodeLines(
        lines.size(), [&](qsizetype i) { return lines.at(i); }, bytes, error);
}

bool ListFile::encodeLines(qsizetype count, const std::function<QString(qsizetype)>& lineAt,
                           QByteArray& bytes, QString* error) const {
    bytes.clear();
    QString bad;
    for (qsizetype i = 0; i < count; ++i) {
        const QString line = lineAt(i);
        const auto raw = m_rawLines.constFind(line);
        if (raw != m_rawLines.constEnd()) {
            bytes += *raw;
        } else {
            QByteArray encoded;
            QString chars;
            if (!platform::Gbk::encode(line, encoded, &chars)) {
                for (const QChar c : chars) {
                    if (!bad.contains(c)) {
                        bad += c;
                    }
                }
                continue;
            }
            bytes += encoded;
        }
        bytes += "\r\n";
    }
    if (!bad.isEmpty()) {
        setError(error, QStringLiteral("无法保存文件“%1”：%2")
                            .arg(QDir::toNativeSeparators(m_path), platform::Gbk::unencodableMessage(bad)));
        return false;
    }
    return true;
}

bool ListFile::writeLines(const QStringList& lines, QString* error) const {
    if (m_rawLines.isEmpty()) {
        return platform::TextFile::saveLines(m_path, lines, error);
    }
    QByteArray bytes;
    return encodeLines(lines, bytes, error) && platform::TextFile::saveBytes(m_path, bytes, error);
}

bool ListFile::refuseUnread(QString* error) const {
    if (!m_readFailed) {
        return false;
    }
    setError(error,
             QStringLiteral("%1没有读出，为了不覆盖原文件，这次没有保存。请先检查文件“%2”，然后重新读取。")
                 .arg(listName(), QDir::toNativeSeparators(m_path)));
    return true;
}

namespace {
// Enough for a day of printing between two look-ups; more falls back to a whole rebuild.
constexpr std::size_t kChangesKept = 256;
} // namespace

void ListFile::setLines(QStringList lines, std::optional<LineChange> change) {
    m_lines = std::move(lines);
    ++m_generation;
    if (change) {
        m_changes.emplace_back(m_generation, *change);
        if (m_changes.size() > kChangesKept) {
            m_changesFrom = m_changes.front().first;
            m_changes.pop_front();
        }
    } else {
        m_changes.clear();
        m_changesFrom = m_generation;
    }
    emit changed(m_generation);
}

std::optional<std::vector<ListFile::LineChange>> ListFile::changesSince(quint64 generation) const {
    if (generation < m_changesFrom || generation > m_generation) {
        return std::nullopt;
    }
    std::vector<LineChange> out;
    for (const auto& [made, change] : m_changes) {
        if (made > generation) {
            out.push_back(change);
        }
    }
    return out;
}

bool ListFile::saveLines(const QStringList& lines, QString* error) {
    if (refuseUnread(error)) {
        return false;
    }
    if (!writeLines(lines, error)) {
        return false;
    }
    setLines(lines);
    return true;
}

bool ListFile::saveLines(qsizetype count, const std::function<QString(qsizetype)>& lineAt, QString* error) {
    if (refuseUnread(error)) {
        return false;
    }
    {
        QByteArray bytes;
        if (!encodeLines(count, lineAt, bytes, error) ||
            !platform::TextFile::saveBytes(m_path, bytes, error)) {
            return false;
        }
    }
    QStringList lines;
    lines.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        lines.append(lineAt(i));
    }
    setLines(std::move(lines));
    return true;
}

bool ListFile::appendLine(const QString& line, QString* error) {
    if (refuseUnread(error)) {
        return false;
    }
    QStringList lines = m_lines;
    lines.append(line);
    if (!fileExists()) {
        // The lines in memory are the defaults the user has been seeing (and whose
        // indexes may be stored): write them too, so line i stays line i.
        return saveLines(lines, error);
    }
    if (!platform::TextFile::appendLine(m_path, line, error)) {
        return false;
    }
    const qsizetype index = lines.size() - 1;
    setLines(std::move(lines), LineChange{LineChange::Appended, index});
    return true;
}

bool ListFile::replaceLine(qsizetype index, const QString& line, QString* error) {
    if (refuseUnread(error)) {
        return false;
    }
    if (index < 0 || index >= m_lines.size()) {
        setError(error, QStringLiteral("%1中没有第%2行。").arg(listName()).arg(index + 1));
        return false;
    }
    QStringList lines = m_lines;
    lines[index] = line;
    if (!writeLines(lines, error)) {
        return false;
    }
    setLines(std::move(lines), LineChange{LineChange::Replaced, index});
    return true;
}

bool ListFile::removeFile(QString* error) {
    if (refuseUnread(error)) {
        return false;
    }
    QFile file(m_path);
    if ((file.exists() || QFileInfo(m_path).isSymLink()) && !file.remove()) {
        setError(
            error,
            QStringLiteral("无法删除文件“%1”：%2").arg(QDir::toNativeSeparators(m_path), file.errorString()));
        return false;
    }
    setLines(m_defaults);
    return true;
}

} // namespace hj::records
