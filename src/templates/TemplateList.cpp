/*
 * Keeps each bill kind's ordered template names in the [模版列表] section of the program's settings
 * file, as a count key plus numbered name keys. Every method opens that file afresh, so nothing is
 * cached between calls. storedCount bounds the count before any name is read. LoadModelList
 * creates a kind's first template through TemplateStore when its count is 0, and SaveModelList
 * rewrites all of a kind's keys. The type queries read each template's own settings through the
 * store.
 */
#include "templates/TemplateList.h"

#include "platform/IniFile.h"

#include <QRegularExpression>
#include <algorithm>

namespace hj::templates {

using hj::platform::IniFile;

namespace {

const QString kListSection = QStringLiteral("模版列表");

// The kind's name plus 总数 is the key of its count, and the kind's name plus a number from 1 names
// each entry.
QString countKey(ModelKind kind) {
    return ModelKinds::name(kind) + QStringLiteral("总数");
}

QString nameKey(ModelKind kind, int i) {
    return ModelKinds::name(kind) + QString::number(i);
}

// A hand-edited or damaged count must not make start-up walk (and allocate) billions of
// names: no more than the section's keys, and never past a cap no clerk reaches.
constexpr int kMaxTemplatesPerKind = 10000;

// Example: 总数=5 with only 3 keys in the section gives 3 and a notice, and 总数=-2 gives 0. The key
// count takes in every kind's keys in the section, not only this kind's.
int storedCount(const IniFile& ini, ModelKind kind, QString* notice = nullptr) {
    const int count = ini.readInteger(kListSection, countKey(kind), 0);
    const int keys = int(std::min<qsizetype>(ini.keys(kListSection).size(), kMaxTemplatesPerKind));
    const int bounded = std::clamp(count, 0, keys);
    if (bounded != count && notice) {
        *notice = QStringLiteral("Brevanta.ini 中[%1]的“%2=%3”超出了实际的模版数，按 %4 个模版读取。")
                      .arg(kListSection, countKey(kind))
                      .arg(count)
                      .arg(bounded);
    }
    return bounded;
}

QStringList namesIn(const IniFile& ini, ModelKind kind, QString* notice = nullptr) {
    QStringList names;
    const int count = storedCount(ini, kind, notice);
    // Names are numbered from 1 up to the bounded count, and the list keeps that order.
    for (int i = 1; i <= count; ++i) {
        names.append(ini.readString(kListSection, nameKey(kind, i)));
    }
    return names;
}

} // namespace

TemplateList::TemplateList(const QString& programDir) : m_store(programDir) {}

QStringList TemplateList::readModelList(ModelKind kind) const {
    const IniFile ini(m_store.settingsFilePath());
    return namesIn(ini, kind);
}

QStringList TemplateList::allTemplateNames() const {
    const IniFile ini(m_store.settingsFilePath());
    QStringList all;
    // Walks the kinds as the integers 0 … kModelKindCount - 1 and appends their lists one after
    // another, all from one opened file.
    for (int k = 0; k < kModelKindCount; ++k) {
        all += namesIn(ini, ModelKind(k));
    }
    return all;
}

bool TemplateList::LoadModelList(ModelKind kind, QStringList& names) {
    names.clear();
    IniFile ini(m_store.settingsFilePath());
    if (!ini.isValid()) {
        m_error = ini.errorString();
        return false;
    }
    m_notice.clear();
    // Only a stored count other than 0 reads names. A missing key reads as 0 and goes on to create
    // the kind's first template.
    if (ini.readInteger(kListSection, countKey(kind), 0) != 0) {
        names = namesIn(ini, kind, &m_notice);
        return true;
    }
    const QString first = ModelKinds::name(kind) + QStringLiteral("模版");
    names.append(first);
    // The list is written and saved before the template's own files. A later failure therefore
    // leaves the new name listed and still returned in names, with false.
    if (!ini.writeInteger(kListSection, countKey(kind), 1) ||
        !ini.writeString(kListSection, nameKey(kind, 1), first) || !ini.save()) {
        m_error = ini.errorString();
        return false;
    }
    // The paper first: when the disk fills between the two writes, the file holds it.
    if (!m_store.writeNewTemplatePaper(first, kind) ||
        !m_store.WriteModelOption(first, TemplateStore::OptionInteger, QStringLiteral("模版类型"),
                                  ModelKinds::firstModelType(kind))) {
        m_error = m_store.errorString();
        return false;
    }
    return true;
}

bool TemplateList::SaveModelList(ModelKind kind, const QStringList& names) {
    IniFile ini(m_store.settingsFilePath());
    if (!ini.isValid()) {
        m_error = ini.errorString();
        return false;
    }
    // The bounded old count decides which numbered keys are deleted first, and the regex pass
    // removes any left beyond it. The count key itself ends in 总数, not digits, so the pattern
    // never matches it.
    const int oldCount = storedCount(ini, kind);
    for (int i = oldCount; i >= 1; --i) {
        ini.deleteKey(kListSection, nameKey(kind, i));
    }
    // Keys past the stored count (left by a hand edit) would come back as soon as the
    // list grows again: drop every kind + number key.
    const QRegularExpression numbered(
        QStringLiteral("^%1\\d+$").arg(QRegularExpression::escape(ModelKinds::name(kind))),
        QRegularExpression::CaseInsensitiveOption);
    for (const QString& key : ini.keys(kListSection)) {
        if (numbered.match(key).hasMatch()) {
            ini.deleteKey(kListSection, key);
        }
    }
    // An empty list stores 总数=0, so the next LoadModelList creates the kind's first template
    // again.
    bool ok = ini.writeInteger(kListSection, countKey(kind), names.size());
    // Writing stops at the first failed write, and then nothing is saved.
    for (qsizetype i = 0; ok && i < names.size(); ++i) {
        ok = ini.writeString(kListSection, nameKey(kind, int(i + 1)), names.at(i));
    }
    if (!ok || !ini.save()) {
        m_error = ini.errorString();
        return false;
    }
    return true;
}

int TemplateList::GetModelType(const QString& name) const {
    return m_store.GetModelType(name);
}

QStringList TemplateList::FilterModelsByType(const QStringList& names, int modelType) const {
    QStringList kept;
    for (const QString& n : names) {
        // Each name opens its own template settings file. Names with no stored type match only
        // when modelType is kModelTypeMissing.
        if (m_store.GetModelType(n) == modelType) {
            kept.append(n);
        }
    }
    return kept;
}

} // namespace hj::templates
