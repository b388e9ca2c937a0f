#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

namespace hj::records {

// Substring search over many short texts at once: the texts are laid end to end in one
// buffer, separated by a character that typed text never holds, so one key stroke scans
// one block of memory instead of a hundred thousand strings. Each text also keeps a mask
// of the characters it holds (a bit per digit and letter, buckets for the rest), so a
// text that lacks one of the needle's characters is passed over without a look, and a
// needle of one digit is answered from the masks alone.
class TextSearch {
public:
    TextSearch() = default;
    explicit TextSearch(const QStringList& texts);

    qsizetype size() const { return qsizetype(m_starts.size()) - 1; }
    // The length of text i: a text found that is as long as the needle equals it.
    qsizetype length(qsizetype i) const {
        return m_starts[std::size_t(i) + 1] - m_starts[std::size_t(i)] - 1;
    }

    // Indexes (ascending) of the texts that contain `needle` (exact, case-sensitive).
    // An empty needle finds nothing.
    std::vector<int> find(QStringView needle) const;

private:
    QStringView text(qsizetype i) const;

    QString m_buffer;
    std::vector<qsizetype> m_starts{0}; // start of text i; the last entry ends the buffer
    std::vector<quint64> m_masks;       // characters of text i
};

} // namespace hj::records
