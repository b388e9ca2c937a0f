#include "records/ListFile.h"

#include "files/RegularFile.h"
#include "platform/Gbk.h"
#include "platform/Prefault.h"
#include "platform/StoredText.h"
#include "platform/TextFile.h"
#include "records/SideBySide.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace hj::records {

namespace {
void setError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

// The lines of one piece of a GBK file: those that begin in [from, to), read through a
// buffer of its own that is used again and again (a big file is never held whole, and
// its memory is never touched anew), each decoded by itself into a string of its size
// (a GBK trail byte is never a line feed). `to` < 0: to the end of the file, whose last
// bytes without a line end become `rest`. Lines holding bytes that are no GBK keep their
// bytes in `raw`, by their index in the piece.
struct Piece {
    QStringList lines;
    QString rest;
    QList<QPair<qsizetype, QByteArray>> raw;
    int error = 0;          // errno of a failed read; ECANCELED when stopped, EFBIG past the bound
    bool multibyte = false; // a line is valid UTF-8 with a multi-byte sequence in it
};

// What the pieces of one file share while they are read.
struct Shared {
    // Stop asked for (the reading is abandoned), or nullptr.
    const std::atomic<bool>* stop = nullptr;
    // Every line read so far is valid UTF-8: the file may be an editor's UTF-8 one. A GBK
    // file with Chinese in it clears this on its first such line, and then no line is
    // looked at for it any more.
    std::atomic<bool> utf8{true};
};

void readPiece(int fd, qint64 from, qint64 to, Piece& out, Shared& shared) {
    constexpr qsizetype kChunk = 256 * 1024;
    std::vector<char> chunk(static_cast<std::size_t>(kChunk));
    std::vector<char16_t> decoded;
    QByteArray line; // the bytes of a line that goes on in the next chunk
    qint64 pos = from > 0 ? from - 1 : 0;
    // A piece after the first begins after the first line end at or after from - 1.
    bool skipping = from > 0;
    const auto lookAtUtf8 = [&](const char* data, qsizetype size) {
        if (shared.utf8.load(std::memory_order_relaxed)) {
            bool multibyte = false;
            if (!platform::StoredText::isUtf8(QByteArrayView(data, size), &multibyte)) {
                shared.utf8.store(false, std::memory_order_relaxed);
            }
            out.multibyte = out.multibyte || multibyte;
        }
    };
    const auto take = [&](const char* data, qsizetype size) {
        if (size > 0 && data[size - 1] == '\r') {
            --size;
        }
        lookAtUtf8(data, size);
        if (qsizetype(decoded.size()) < size + 8) {
            decoded.resize(std::size_t(size + 8));
        }
        QString text(reinterpret_cast<const QChar*>(decoded.data()),
                     platform::Gbk::decode(data, size, decoded.data()));
        if (text.contains(QChar::ReplacementCharacter)) {
            out.raw.append({out.lines.size(), QByteArray(data, size)});
        }
        out.lines.append(std::move(text));
    };
    for (;;) {
        if (shared.stop && shared.stop->load(std::memory_order_relaxed)) {
            out.error = ECANCELED;
            return;
        }
        const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), pos);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            out.error = errno;
            return;
        }
        if (n == 0) {
            break;
        }
        if (pos + n > hj::files::kListFileBound) {
            out.error = EFBIG; // grown past the bound while it was read
            return;
        }
        const char* const data = chunk.data();
        qsizetype start = 0;
        while (start < n) {
            const auto* end =
                static_cast<const char*>(std::memchr(data + start, '\n', std::size_t(n - start)));
            if (!end) {
                break;
            }
            const qsizetype at = end - data;
            if (skipping) {
                skipping = false;
            } else if (line.isEmpty()) {
                take(data + start, at - start);
            } else {
                line.append(data + start, at - start);
                take(line.constData(), line.size());
                line.clear();
            }
            start = at + 1;
            if (to >= 0 && pos + start >= to) {
                return; // the next line is the next piece's
            }
        }
        if (!skipping) {
            line.append(data + start, n - start);
        }
        pos += n;
    }
    if (!line.isEmpty()) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        lookAtUtf8(line.constData(), line.size());
        out.rest = platform::Gbk::decode(line);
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

namespace {
// What the clerk is told once about the lines of a file: half a line at its end (left by an
// interrupted write, no record), lines holding bytes that are no text.
QString lineNotice(const QString& name, qsizetype lines, const QString& cut, const QList<int>& damaged) {
    QStringList notes;
    if (!cut.isEmpty()) {
        notes.append(QStringLiteral("%1的第%2行没有行尾，可能是写入时被中断留下的半行，没有读入：%3")
                         .arg(name)
                         .arg(lines + 1)
                         .arg(cut));
    }
    if (!damaged.isEmpty()) {
        QStringList numbers;
        for (const int i : damaged) {
            numbers.append(QString::number(i + 1));
        }
        notes.append(QStringLiteral("%1的第%2行含有无法识别的字符（显示为“�”），保存时按原样保留。")
                         .arg(name, numbers.join(QStringLiteral("、"))));
    }
    return notes.join(u'\n');
}

// The lines of a file an editor left in UTF-8, from its whole text: they go back as GBK.
void takeUtf8Lines(const QString& path, const QString& text, ListFile::ReadResult& r) {
    QString cut;
    r.lines = platform::TextFile::splitLines(text, &cut);
    r.utf8 = true;
    QStringList notes = {lineNotice(QFileInfo(path).completeBaseName(), r.lines.size(), cut, {})};
    QString bad;
    if (!platform::Gbk::canEncode(text, &bad)) {
        notes.append(platform::StoredText::unencodableNotice(path, bad));
    }
    notes.removeAll(QString());
    r.notice = notes.join(u'\n');
}
} // namespace

ListFile::ReadResult ListFile::read(const QString& path, const std::atomic<bool>* stop) {
    ReadResult r;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        r.outcome = ReadResult::Missing;
        return r;
    }
    const auto unreadable = [&](const std::string& why) {
        r.outcome = ReadResult::Unreadable;
        r.why = QStringLiteral("无法读取文件“%1”：%2")
                    .arg(QDir::toNativeSeparators(path), QString::fromStdString(why));
        return r;
    };
    // Through the one opener of regular files: a FIFO, a device or a folder in the list's
    // place is refused at once, never waited on (the reading would hold up the program's
    // end), and so is a file past the bound of lists, before any of it is read.
    std::string why;
    struct stat st {};
    const int fd =
        hj::files::openBoundedFile(QFile::encodeName(path).constData(), hj::files::kListFileBound, why, &st);
    if (fd < 0) {
        return unreadable(why);
    }
    char head[3] = {};
    const bool mark = ::pread(fd, head, sizeof head, 0) == sizeof head &&
                      platform::StoredText::hasMark(QByteArrayView(head, sizeof head));
    // A big file in pieces side by side, each from its own offset. At most four: read by
    // more threads, the book lies over more heaps and every later key stroke over it is
    // slower (the bank look-up by half over 100,000 units), for no quicker start.
    const qint64 size = st.st_size;
    const int count = std::min(piecesFor(qsizetype(size), 512 * 1024), 4);
    std::vector<Piece> pieces(static_cast<std::size_t>(count));
    Shared shared;
    shared.stop = stop;
    runSideBySide(count, [&](int k) {
        readPiece(fd, size * k / count, k + 1 < count ? size * (k + 1) / count : -1, pieces[std::size_t(k)],
                  shared);
    });
    ::close(fd);
    for (const Piece& piece : pieces) {
        switch (piece.error) {
        case 0:
            continue;
        case EFBIG:
            return unreadable(hj::files::tooLargeText(-1, hj::files::kListFileBound));
        case ECANCELED:
            return unreadable("读取被中止");
        default:
            return unreadable(hj::files::readErrorText(piece.error));
        }
    }
    QString undecided;
    if (mark || (shared.utf8 &&
                 std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.multibyte; }))) {
        // Perhaps an editor's UTF-8 file: told apart on its whole text (rarely a big one).
        QByteArray bytes;
        QString why;
        if (!platform::TextFile::readBytes(path, bytes, &why, hj::files::kListFileBound)) {
            r.outcome = ReadResult::Unreadable;
            r.why = why;
            return r;
        }
        platform::StoredText::Reading reading;
        const QString text = platform::StoredText::decode(bytes, &reading);
        if (reading.encoding == platform::StoredText::Encoding::Utf8) {
            r.outcome = ReadResult::Read;
            takeUtf8Lines(path, text, r);
            return r;
        }
        if (reading.undecided) {
            undecided = platform::StoredText::undecidedNotice(path);
        }
    }
    r.outcome = ReadResult::Read;
    QList<int> damaged;
    platform::reservePresent(r.lines,
                             std::accumulate(pieces.begin(), pieces.end(), qsizetype(0),
                                             [](qsizetype n, const Piece& p) { return n + p.lines.size(); }));
    for (Piece& piece : pieces) {
        for (const auto& [index, bytes] : std::as_const(piece.raw)) {
            damaged.append(int(r.lines.size() + index));
            // Kept so that saving the list writes the line back as it was instead of
            // refusing every later save.
            r.rawLines.insert(piece.lines.at(index), bytes);
        }
        r.lines.append(std::move(piece.lines));
    }
    // Only the piece that ends the file ends without a line end (or one that found the
    // file cut short while it was read).
    QString cut;
    for (const Piece& piece : pieces) {
        cut += piece.rest;
    }
    QStringList notes = {lineNotice(QFileInfo(path).completeBaseName(), r.lines.size(), cut, damaged),
                         undecided};
    notes.removeAll(QString());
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
        m_storedUtf8 = false;
        m_notice.clear();
        m_rawLines.clear();
        setLines(m_defaults);
        return true;
    case ReadResult::Unreadable:
        m_readFailed = true;
        m_storedUtf8 = false;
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
    m_storedUtf8 = result.utf8;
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
    m_storedUtf8 = false;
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
    m_storedUtf8 = false;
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
    if (!fileExists() || m_storedUtf8) {
        // The lines in memory are the defaults the user has been seeing (and whose
        // indexes may be stored): write them too, so line i stays line i. A file in UTF-8
        // becomes GBK as a whole: a GBK line appended would leave it in two encodings.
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
    m_storedUtf8 = false;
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
    m_storedUtf8 = false;
    setLines(m_defaults);
    return true;
}

} // namespace hj::records
