/*
 * Keeps the print-position window's state: the chosen kind, that kind's template name list and
 * selection, and the one TemplateDocument it owns, whose store and template list reach the files.
 * Selecting runs loadList, then selectTemplate, which loads the template, derives the printer
 * shown and the paper list from its PrintSettings through showPrinterOfTemplate, and runs the
 * kind's load step into m_options. Kind changes first take a Shown snapshot so keepShownTemplate
 * can put back the list of the template still held. Every failure goes through fail(), which
 * stores the message and flags. The template operations write files before the list and take back
 * what they did when the list cannot be saved.
 */
#include "templates/PrintPositionModel.h"

#include "platform/Gbk.h"
#include "platform/IniFile.h"
#include "platform/TextFile.h"
#include "templates/TemplateNameCheck.h"
#include "templates/TemplatePrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <utility>

namespace hj::templates {

namespace print = hj::platform::print;
namespace TextFile = hj::platform::TextFile;
using hj::platform::IniFile;

namespace {

// Section and key of the stored background picture name inside a template's .ini; rename and
// import read and rewrite them.
const QString kPrintSection = QStringLiteral("打印设置");
const QString kPictureKey = QStringLiteral("背景图片文件名");

// Path without its final ".set" (any letter case); other text is left alone, so a folder
// or a name holding ".set" keeps it.
QString withoutSetSuffix(const QString& path) {
    // chopped(4) drops exactly the four characters of ".set": "D:/x/A.SET" becomes "D:/x/A", while
    // "D:/x/A.settings" stays whole.
    return path.endsWith(QLatin1String(".set"), Qt::CaseInsensitive) ? path.chopped(4) : path;
}

// The last part of a stored picture name: older files may hold a folder, in either
// separator.
QString bareFileName(const QString& name) {
    // lastIndexOf gives -1 for an absent separator, so with neither present cut is -1 and mid(0)
    // keeps the whole name; "pics\\a.jpg" gives cut 4 and "a.jpg".
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    return name.mid(cut + 1).trimmed();
}

bool isJpegName(const QString& file) {
    // Needs both the safe-name check and a "jpg" suffix compared without case, so "A.JPG" passes
    // and "a.jpeg" does not.
    return TemplateNameCheck::isSafeFileName(file) &&
           QFileInfo(file).suffix().compare(QLatin1String("jpg"), Qt::CaseInsensitive) == 0;
}

bool sameFile(const QString& a, const QString& b) {
    // canonicalFilePath is empty for a path that does not exist, so a missing first file never
    // counts as the same, not even against another missing path.
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

int indexOfName(const QStringList& names, const QString& name) {
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Trims the listed entry but not the sought name, and ignores letter case; prepareImport
        // passes a name it has already trimmed.
        if (names.at(i).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            return int(i);
        }
    }
    return -1;
}

} // namespace

PrintPositionModel::PrintPositionModel(const QString& programDir, const print::PrintBackend& backend)
    : m_backend(backend), m_programDir(programDir), m_doc(programDir) {}

bool PrintPositionModel::fail(const QString& message, bool notice) {
    // Returns false so callers can write "return ok || fail(...)". It clears m_errorUnsaved, and
    // unsaved() sets that flag again after calling it.
    m_error = message;
    m_errorIsNotice = notice;
    m_errorUnsaved = false;
    return false;
}

// --- kinds and the list

bool PrintPositionModel::loadList(ModelKind kind) {
    QStringList names;
    // LoadModelList can fill names even when it reports failure; the case below depends on that.
    const bool ok = m_doc.templateList().LoadModelList(kind, names);
    m_kind = kind;
    m_names = names;
    // Only marks the first entry; nothing is loaded until selectTemplate or selectByName runs.
    m_selected = m_names.isEmpty() ? -1 : 0;
    m_listProblem.clear();
    if (!ok && !names.isEmpty()) {
        // The kind's first template could not be made: it is listed and used in memory,
        // and the load tells why it is not kept.
        m_listProblem = m_doc.templateList().errorString();
        // The list problem waits in m_listProblem; the selectTemplate that follows takes it and
        // reports it as an unsaved failure once the template is loaded.
        return true;
    }
    // On a failure with no names, the new kind and the empty list stay set with m_selected -1;
    // callers put the earlier list back through keepShownTemplate.
    return ok || fail(m_doc.templateList().errorString());
}

bool PrintPositionModel::selectedIsLoaded() const {
    // A read failure in selectTemplate moves m_selected but keeps the earlier document, so the
    // name and kind compared here then differ and this is false.
    return m_doc.isLoaded() && m_doc.kind() == m_kind && m_selected >= 0 && m_selected < m_names.size() &&
           m_doc.name() == m_names.at(m_selected);
}

bool PrintPositionModel::unsaved(const QString& error) {
    // Names the document held, which is the template just loaded, since this is reached only after
    // a read succeeded.
    QString text = QStringLiteral("票据模版“%1”无法保存：%2").arg(m_doc.name(), error);
    if (m_doc.usesDefaultLayout()) {
        text += QStringLiteral("\n现在先按这类票据的默认格式使用。");
    }
    fail(text);
    // Set after fail(), because fail() clears it.
    m_errorUnsaved = true;
    return false;
}

bool PrintPositionModel::selectKind(ModelKind kind) {
    // Taken before loadList overwrites the kind, the names and the selection.
    const Shown before = shown();
    // selectTemplate(0) runs only when loadList returned true, which includes a list kept in
    // memory with a problem.
    if (!loadList(kind) || !selectTemplate(0)) {
        keepShownTemplate(before);
        return false;
    }
    return true;
}

bool PrintPositionModel::selectTemplate(int index) {
    m_errorUnsaved = false;
    // std::exchange reads and clears the list problem in one step, so only this selection reports
    // it; an out-of-range index drops it unreported.
    const QString listProblem = std::exchange(m_listProblem, {});
    // An empty list, where loadList left m_selected at -1, fails here with nothing loaded.
    if (index < 0 || index >= m_names.size()) {
        return fail(QStringLiteral("没有可以载入的票据模版。"));
    }
    // The selection moves before loading, so after a read failure the list shows this entry while
    // the document still holds the template before.
    m_selected = index;
    const QString name = m_names.at(index);
    if (!m_doc.LoadModelLayout(name, m_kind)) {
        // A template whose files cannot be read stays unloaded; the one before stays,
        // and saving writes it back under its own name only.
        const QString error = m_doc.errorString();
        // lastLoadRead separates a read failure from a later one; when the files were read, the
        // template stays in use and the printer and load step run as for a good load.
        if (!m_doc.lastLoadRead()) {
            return fail(QStringLiteral("票据模版“%1”无法读取：%2").arg(name, error));
        }
        showPrinterOfTemplate();
        m_doc.AfterModelLoad(m_options);
        // A list problem held over from loadList is reported in place of the load's own error.
        return unsaved(listProblem.isEmpty() ? error : listProblem);
    }
    // The printer shown and the paper list follow the newly loaded settings before the kind's load
    // step fills m_options.
    showPrinterOfTemplate();
    const bool after = m_doc.AfterModelLoad(m_options);
    if (!listProblem.isEmpty()) {
        return unsaved(listProblem);
    }
    // A failed load step still leaves the template loaded; it is reported as unsaved with the
    // document's error.
    return after || unsaved(m_doc.errorString());
}

bool PrintPositionModel::selectByName(const QString& name) {
    // Exact, case-sensitive match; an absent name falls back to entry 0, which also covers the
    // empty name.
    const qsizetype i = m_names.indexOf(name);
    return selectTemplate(i < 0 ? 0 : int(i));
}

PrintPositionModel::Shown PrintPositionModel::shown() const {
    // The snapshot copies the list, so it survives loadList replacing m_names.
    return {m_kind, m_names, m_selected};
}

void PrintPositionModel::keepShownTemplate(const Shown& before) {
    // A template of another kind that could not be loaded leaves the list of the template
    // still loaded, so that the kind shown is always the kind held.
    if (m_doc.isLoaded() && m_kind != m_doc.kind() && before.kind == m_doc.kind()) {
        m_kind = before.kind;
        m_names = before.names;
        m_selected = before.selected;
    }
}

bool PrintPositionModel::SelectModel(const QString& name, int page) {
    // A page that kindOfPage does not map gives no kind and fails before anything changes.
    const std::optional<ModelKind> kind = ModelKinds::kindOfPage(page);
    if (!kind) {
        return fail(QStringLiteral("没有这一页的票据。"));
    }
    const Shown before = shown();
    if (!loadList(*kind) || !selectByName(name)) {
        keepShownTemplate(before);
        return false;
    }
    return true;
}

bool PrintPositionModel::SelectBsModel(const QString& name, int endorsementKind) {
    const Shown before = shown();
    // Any endorsementKind other than 0 selects the transfer endorsement list.
    if (!loadList(endorsementKind == 0 ? ModelKind::CashEndorsement : ModelKind::TransferEndorsement) ||
        !selectByName(name)) {
        keepShownTemplate(before);
        return false;
    }
    return true;
}

// --- printer and paper

void PrintPositionModel::showPrinterOfTemplate() {
    PrintSettings& s = settings();
    // The installed printers are asked for on every load, so a printer installed since the last
    // load counts.
    const QStringList installed = m_backend.printers();
    m_printerNotice.clear();
    m_shownPrinter = s.printerName;
    // The match is exact and case-sensitive against the backend's names.
    if (!installed.contains(s.printerName)) {
        const QString def = m_backend.defaultPrinter();
        // value(0) gives an empty string when no printer is installed, so the printer shown can be
        // empty.
        m_shownPrinter = installed.contains(def) ? def : installed.value(0);
        // A blank stored name is replaced in the settings, so the next save writes the printer
        // chosen here; a named but missing printer stays in the settings and only the notice tells
        // of it.
        if (s.printerName.trimmed().isEmpty()) {
            s.printerName = m_shownPrinter; // no printer named: the default one becomes it
        } else {
            m_printerNotice =
                QStringLiteral("模版“%1”设置的打印机“%2”没有安装").arg(m_doc.name(), s.printerName);
            if (!m_shownPrinter.isEmpty()) {
                m_printerNotice += QStringLiteral("，打印时改用“%1”").arg(m_shownPrinter);
            }
            m_printerNotice += QStringLiteral("。\n保存设置时仍然保留原来的打印机，除非在这里另选一台。");
        }
    }
    // Resolving against an empty list reads the stored text alone; only a stored user paper
    // (kPaperUser) gives its size back, otherwise the user paper is as large as the layout reaches
    // through OwnPaperSize.
    const print::PaperEntry stored = ResolveOtherPaper({}, s.otherPaper);
    m_userPaper = stored.number == print::kPaperUser ? stored.size : OwnPaperSize(layout());
    m_papers.clear();
    // Size choice 3 is the one whose paper comes from the list; any other value leaves the list
    // empty and disabled.
    m_paperEnabled = s.paperSize == 3;
    if (m_paperEnabled) {
        fillPaperList();
    }
}

void PrintPositionModel::setUserPaperSize(const QSize& size) {
    m_userPaper = size;
    // Storing the user paper's text makes it the chosen paper; fillPaperList then finds that text
    // in the list and keeps it.
    settings().otherPaper = print::userPaper(size).text();
    if (m_paperEnabled) {
        fillPaperList();
    }
}

void PrintPositionModel::fillPaperList() {
    PrintSettings& s = settings();
    QList<print::PaperEntry> papers;
    // The papers of the printer shown, which may be the default standing in for a missing printer
    // rather than the one in the settings.
    for (const print::PaperEntry& p : m_backend.papers(m_shownPrinter)) {
        // Each Windows number once: a paper under a second name is the same paper.
        if (std::none_of(papers.cbegin(), papers.cend(),
                         [&](const auto& q) { return q.number == p.number; })) {
            papers.append(p);
        }
    }
    // The template's own paper always comes last, after the printer's papers with duplicates
    // removed.
    papers.append(print::userPaper(m_userPaper));
    m_papers.clear();
    for (const print::PaperEntry& p : papers) {
        m_papers.append(p.text());
    }
    if (m_papers.isEmpty() || m_papers.contains(s.otherPaper)) {
        // A printer without papers keeps the stored one, which printing resolves itself.
        return;
    }
    // The stored paper by number, name or size among this printer's; else the first.
    const QString resolved = ResolveOtherPaper(papers, s.otherPaper).text();
    // When the resolved text is not a list entry, the first entry is stored, so after this the
    // setting always names an entry of the list.
    s.otherPaper = m_papers.contains(resolved) ? resolved : m_papers.first();
}

void PrintPositionModel::setPrinter(const QString& printer) {
    // The chosen printer goes into the settings at once and the missing-printer notice is dropped.
    settings().printerName = printer;
    m_shownPrinter = printer;
    m_printerNotice.clear();
    // The list is refilled for the new printer only when size choice 3 is set and the list is
    // enabled.
    if (settings().paperSize == 3 && m_paperEnabled) {
        fillPaperList();
    }
}

void PrintPositionModel::setPaperSize(int index) {
    settings().paperSize = index;
    m_papers.clear();
    // Choice 3 with no installed printer leaves the list disabled and empty.
    m_paperEnabled = index == 3 && !m_backend.printers().isEmpty();
    if (m_paperEnabled) {
        fillPaperList();
    }
}

void PrintPositionModel::setOtherPaper(const QString& entry) {
    settings().otherPaper = entry;
}

void PrintPositionModel::setFeedDirection(int index) {
    settings().feedDirection = index;
}

// --- offsets

int PrintPositionModel::moveStep(int stepIndex) {
    // Index 0 gives 100, index 2 gives 1, and every other index, 1 included, gives 10.
    switch (stepIndex) {
    case 0:
        return 100;
    case 2:
        return 1;
    default:
        return 10;
    }
}

void PrintPositionModel::moveOffset(bool vertical, int tag, int stepIndex) {
    // Example: step index 0 with tag -1 gives delta -100, so offsetY 250 becomes 150; the result
    // is not limited to any range.
    const int delta = moveStep(stepIndex) * tag;
    if (vertical) {
        settings().offsetY += delta;
    } else {
        settings().offsetX += delta;
    }
}

// --- picture

bool PrintPositionModel::setBackgroundPicture(const QString& chosenPath) {
    const QFileInfo chosen(chosenPath);
    // Only the file name is checked here; the folder check follows.
    if (!isJpegName(chosen.fileName())) {
        return fail(QStringLiteral("背景图片必须是 JPG 图片文件（*.jpg）。"));
    }
    // canonicalPath is empty when the template folder does not exist, which refuses every picture.
    const QString folder = QDir(m_doc.store().templateDir()).canonicalPath();
    // Canonical folders are compared, so a path through a link or ".." into the folder passes,
    // while a picture in a subfolder is refused.
    if (folder.isEmpty() || QDir(chosen.absolutePath()).canonicalPath() != folder) {
        return fail(QStringLiteral("背景图片文件要放在票据模版文件夹中：请先把图片复制到“%1”，再选择它。")
                        .arg(QDir::toNativeSeparators(m_doc.store().templateDir())));
    }
    // Only the bare file name is stored; the picture file stays where it was chosen, inside the
    // template folder.
    settings().backgroundFile = chosen.fileName();
    return true;
}

// --- grid

PrintPositionModel::EditorSpec PrintPositionModel::editorFor(int column) {
    EditorSpec spec;
    // value() gives an empty header for a column out of range, which falls through to
    // Editor::None.
    const QString header = LayoutTable::headerFields().value(column);
    if (header == QStringLiteral("距左端") || header == QStringLiteral("距上端") ||
        header == QStringLiteral("宽度")) {
        spec.editor = Editor::Number;
        spec.step = 10;
    } else if (header == QStringLiteral("间距") || header == QStringLiteral("字号")) {
        spec.editor = Editor::Number;
        spec.step = 1;
    } else if (header == QStringLiteral("字体")) {
        spec.editor = Editor::Choice;
    } else if (header == QStringLiteral("自动缩小")) {
        spec.editor = Editor::Choice;
        spec.choices = {QStringLiteral("是"), QStringLiteral("否")};
    } else if (header == QStringLiteral("是否打印")) {
        spec.editor = Editor::Choice;
        spec.choices = {QStringLiteral("打印"), QStringLiteral("不打印")};
    }
    return spec;
}

bool PrintPositionModel::setLayoutCell(int row, int column, const QString& text) {
    // Row 0 is the header, so only rows 1 … rowCount-1 can be written.
    if (row < 1 || row >= layout().rowCount()) {
        return false;
    }
    const EditorSpec spec = editorFor(column);
    // Columns without an editor refuse without setting an error.
    if (spec.editor == Editor::None) {
        return false;
    }
    QString value = text.trimmed();
    if (spec.editor == Editor::Number) {
        bool ok = false;
        // toInt takes a sign but no decimals, so "12.5" and "" fail; the number is written back,
        // so " +007" is stored as "7".
        const int n = value.toInt(&ok);
        if (!ok) {
            return fail(QStringLiteral("“%1”不是整数。").arg(text));
        }
        value = QString::number(n);
    } else {
        QString bad;
        // Text cells must pass the Gbk check; bad receives the characters that cannot be encoded,
        // for the message.
        if (!hj::platform::Gbk::canEncode(value, &bad)) {
            return fail(hj::platform::Gbk::unencodableMessage(bad));
        }
    }
    layout().setCell(row, LayoutColumn(column), value);
    return true;
}

void PrintPositionModel::moveLayoutRow(int from, int to) {
    // renumber after the move rewrites the serials so they count in the new row order.
    layout().moveRow(from, to);
    layout().renumber();
}

void PrintPositionModel::nextCellOnEnter(int rowCount, int& row, int& column) {
    // Columns left of Top move one to the right; Top or beyond jumps to the Print column of the
    // next row, and with rowCount 5, row 4 wraps to row 1.
    if (column < int(LayoutColumn::Top)) {
        ++column;
        return;
    }
    row = row + 1 >= rowCount ? 1 : row + 1;
    column = int(LayoutColumn::Print);
}

void PrintPositionModel::setMeasuredPosition(int row, int left, int top, int width) {
    layout().setCell(row, LayoutColumn::Left, QString::number(left));
    layout().setCell(row, LayoutColumn::Top, QString::number(top));
    layout().setCell(row, LayoutColumn::Width, QString::number(width));
}

// --- template management

bool PrintPositionModel::saveTemplate() {
    if (!m_doc.isLoaded()) {
        return fail(QStringLiteral("没有载入票据模版。"));
    }
    // Saves under the held document's name, not the selected entry's, so after a read failure the
    // template held is written back under its own name.
    return m_doc.SaveModelLayout(m_doc.name(), false) || fail(m_doc.errorString());
}

QString PrintPositionModel::proposedName(bool copy) const {
    // Example: a copy of "A" with three names listed proposes "A模版4"; the number is the list size
    // plus one and need not be unused.
    const QString base = copy ? selectedName() : ModelKinds::name(m_kind);
    return base + QStringLiteral("模版") + QString::number(m_names.size() + 1);
}

bool PrintPositionModel::hasTemplateFiles(const QString& name) {
    TemplateStore& store = m_doc.store();
    // Either file existing is enough to count the name as taken.
    return QFileInfo::exists(store.ModelSetFile(name)) || QFileInfo::exists(store.ModelIniFile(name));
}

bool PrintPositionModel::checkName(const QString& typed, QString& name, bool filesMustBeFree) {
    // Names must be unique over every kind: all templates share one folder.
    QStringList existing = m_doc.templateList().allTemplateNames();
    // The list in memory joins the stored names, so entries of this kind count even when the
    // stored list differs.
    existing += m_names;
    QString message;
    if (!TemplateNameCheck::checkNewName(typed, existing, name, message)) {
        return fail(message);
    }
    // Import passes false, since it tells of a replacement itself through ImportPlan::replaces.
    if (filesMustBeFree && hasTemplateFiles(name)) {
        return fail(QStringLiteral("输入的名称不合适：票据模版文件夹中已经有“%1”的模版文件。").arg(name));
    }
    return true;
}

bool PrintPositionModel::checkNewName(const QString& typed, QString& name) {
    return checkName(typed, name, true);
}

bool PrintPositionModel::copyFile(const QString& from, const QString& to) {
    // A file copied onto itself is taken as already done, so it is never read and rewritten in
    // place.
    if (sameFile(from, to)) {
        return true;
    }
    // A template's .set and .ini are bound as settings are, its picture as pictures.
    const qint64 bound = from.endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive)
                             ? TextFile::kPictureFileBound
                             : TextFile::kSettingsFileBound;
    QByteArray bytes;
    QString error;
    // readBytes refuses files over the bound; error holds the message of whichever step failed.
    if (!TextFile::readBytes(from, bytes, &error, bound) || !TextFile::saveBytes(to, bytes, &error)) {
        return fail(error);
    }
    return true;
}

bool PrintPositionModel::addTemplate(const QString& typed, bool copy) {
    QString name;
    if (!checkNewName(typed, name)) {
        return false;
    }
    TemplateStore& store = m_doc.store();
    // A template that cannot be completed leaves no half-made files behind.
    const auto removeFiles = [&] {
        QFile::remove(store.ModelSetFile(name));
        QFile::remove(store.ModelIniFile(name));
    };
    if (copy) {
        if (!m_doc.isLoaded()) {
            return fail(QStringLiteral("没有载入票据模版。"));
        }
        // The stored options (模版类型 among them) come along; the layout and
        // [打印设置] are the ones being edited.
        QString error;
        const QString sourceIni = store.ModelIniFile(m_doc.name());
        // Without an .ini of the loaded template, only the save below writes files for the copy.
        if (QFileInfo::exists(sourceIni)) {
            if (!store.ensureTemplateDir()) {
                error = store.errorString();
            } else if (!copyFile(sourceIni, store.ModelIniFile(name))) {
                // copyFile reports through fail(), so its message is taken from m_error.
                error = m_error;
            }
        }
        if (error.isEmpty() && !m_doc.SaveModelLayout(name, false)) {
            error = m_doc.errorString();
        }
        if (!error.isEmpty()) {
            removeFiles();
            return fail(error);
        }
    } else if (!store.writeNewTemplatePaper(name, m_kind)) {
        // Its kind's default table shows until the first save; only its paper is stored.
        const QString error = store.errorString();
        removeFiles();
        return fail(error);
    }
    // Listed only after its files exist; a failed list save takes the entry and the files away
    // again.
    m_names.append(name);
    if (!saveModelList()) {
        const QString error = m_error;
        m_names.removeLast();
        removeFiles();
        return fail(error);
    }
    // The new entry is last; selecting it replaces the document held with the new template.
    return selectTemplate(int(m_names.size() - 1));
}

bool PrintPositionModel::renameTemplate(const QString& typed) {
    const QString oldName = selectedName();
    if (oldName.isEmpty()) {
        return fail(QStringLiteral("没有选择模版。"));
    }
    QString name;
    if (!checkNewName(typed, name)) {
        return false;
    }
    TemplateStore& store = m_doc.store();
    // A name that fails the safe-file-name check is renamed in the list only: no file moves and
    // the program settings section stays.
    const bool filesMovable = TemplateNameCheck::isSafeFileName(oldName);
    struct Move {
        QString from, to;
    };
    QList<Move> moves;
    if (filesMovable) {
        const QString dir = store.templateDir();
        const QString oldPicture = dir + oldName + QStringLiteral(".jpg");
        const QString newPicture = dir + name + QStringLiteral(".jpg");
        // Only the picture is checked here, because checkNewName already refuses names with a .set
        // or .ini; the check runs only when an old picture exists.
        if (QFileInfo::exists(oldPicture) && QFileInfo::exists(newPicture)) {
            return fail(QStringLiteral("输入的名称不合适：票据模版文件夹中已经有图片文件“%1”。")
                            .arg(name + QStringLiteral(".jpg")));
        }
        // Only files that exist move, in the order .set, .ini, picture, which undo reverses.
        for (const Move& m :
             {Move{store.ModelSetFile(oldName), store.ModelSetFile(name)},
              Move{store.ModelIniFile(oldName), store.ModelIniFile(name)}, Move{oldPicture, newPicture}}) {
            if (QFileInfo::exists(m.from)) {
                moves.append(m);
            }
        }
    }
    // undo(done) renames back the first done moves, last first; its results are not checked.
    auto undo = [&](qsizetype done) {
        for (qsizetype i = done - 1; i >= 0; --i) {
            QFile::rename(moves.at(i).to, moves.at(i).from);
        }
    };
    for (qsizetype i = 0; i < moves.size(); ++i) {
        if (!QFile::rename(moves.at(i).from, moves.at(i).to)) {
            // When move i fails, moves 0 … i-1 are renamed back.
            undo(i);
            return fail(QStringLiteral("无法把文件“%1”改名为“%2”。")
                            .arg(QDir::toNativeSeparators(moves.at(i).from),
                                 QDir::toNativeSeparators(moves.at(i).to)));
        }
    }
    // The entry changes after the files moved; a failed list save restores both the name and the
    // files.
    m_names[m_selected] = name;
    if (!saveModelList()) {
        const QString error = m_error;
        m_names[m_selected] = oldName;
        undo(moves.size());
        return fail(error);
    }

    // From here the rename stands: later problems are collected and reported without undoing it.
    QStringList problems;
    // The picture went along: a stored name of it follows.
    const QString oldPictureName = oldName + QStringLiteral(".jpg");
    const QString newPictureName = name + QStringLiteral(".jpg");
    if (QFileInfo::exists(store.ModelIniFile(name))) {
        IniFile ini(store.ModelIniFile(name));
        // The key is rewritten only when its bare name is the old picture name; a picture named
        // otherwise keeps its key.
        if (ini.hasKey(kPrintSection, kPictureKey) &&
            bareFileName(ini.readString(kPrintSection, kPictureKey)) == oldPictureName) {
            if (!ini.writeString(kPrintSection, kPictureKey, newPictureName) || !ini.save()) {
                problems.append(ini.errorString());
            }
        }
    }
    // The template's own keys in Brevanta.ini (bill number, default unit …).
    if (filesMovable && !oldName.contains(u']')) {
        IniFile program(store.settingsFilePath());
        if (program.hasSection(oldName)) {
            QList<QPair<QString, QString>> values;
            // Reads the keys and values into memory, erases any section of the new name so no
            // stale keys remain, writes them, then erases the old section; after one failed write
            // no more are written, and the file is saved only when all writes succeeded.
            for (const QString& key : program.keys(oldName)) {
                values.append({key, program.readString(oldName, key)});
            }
            program.eraseSection(name);
            bool ok = true;
            for (const auto& [key, value] : values) {
                ok = ok && program.writeString(name, key, value);
            }
            program.eraseSection(oldName);
            if (!ok || !program.save()) {
                problems.append(program.errorString());
            }
        }
    }
    // The document is renamed only when it holds the old template; a renamed entry whose read
    // failed leaves the held document alone.
    if (m_doc.name() == oldName) {
        m_doc.renameLoaded(name);
        // The picture name in memory follows as well, so the next save writes the new picture
        // name.
        if (bareFileName(settings().backgroundFile) == oldPictureName) {
            settings().backgroundFile = newPictureName;
        }
    }
    // Returns false although the rename took place; the message says so.
    if (!problems.isEmpty()) {
        return fail(QStringLiteral("模版已改名，但有的设置没有随之更改：") +
                    problems.join(QStringLiteral("；")));
    }
    return true;
}

bool PrintPositionModel::canDeleteTemplate(QString* message) const {
    // Counts the entries of the current kind only.
    if (m_names.size() < 2) {
        if (message) {
            *message = QStringLiteral("至少要保留一个默认的模版吧！");
        }
        return false;
    }
    return true;
}

bool PrintPositionModel::deleteTemplate() {
    QString message;
    if (!canDeleteTemplate(&message)) {
        // notice true marks this as information, not a refusal.
        return fail(message, true);
    }
    if (m_selected < 0 || m_selected >= m_names.size()) {
        return fail(QStringLiteral("没有选择模版。"));
    }
    const int index = m_selected;
    // takeAt removes the entry before saving; a failed save puts it back at the same index.
    const QString name = m_names.takeAt(index);
    if (!saveModelList()) {
        const QString error = m_error;
        m_names.insert(index, name);
        return fail(error);
    }
    QStringList problems;
    // Files are removed only for safe names; the picture is never removed.
    if (TemplateNameCheck::isSafeFileName(name)) {
        for (const QString& path : {m_doc.store().ModelSetFile(name), m_doc.store().ModelIniFile(name)}) {
            if (QFileInfo::exists(path) && !QFile::remove(path)) {
                problems.append(QStringLiteral("无法删除文件“%1”。").arg(QDir::toNativeSeparators(path)));
            }
        }
    }
    // Clamped to the new last entry: deleting index 2 of three selects index 1. At least one entry
    // remains, since canDeleteTemplate required two.
    const bool loaded = selectTemplate(std::min(index, int(m_names.size() - 1)));
    if (!problems.isEmpty()) {
        // Joined with no separator, as each message ends with its own "。".
        return fail(problems.join(QString()));
    }
    return loaded;
}

bool PrintPositionModel::exportTemplate(const QString& target) {
    const QString name = selectedName();
    const TemplateStore& store = m_doc.store();
    // Both the .set and the .ini must exist before anything is written.
    if (!TemplateNameCheck::isSafeFileName(name) || !QFileInfo::exists(store.ModelSetFile(name)) ||
        !QFileInfo::exists(store.ModelIniFile(name))) {
        return fail(QStringLiteral("当前模版对应的文件不存在！"), true);
    }
    if (target.trimmed().isEmpty()) {
        return fail(QStringLiteral("没有选择导出的文件。"));
    }
    // "C:/out/A.set" gives "C:/out/A.ini"; "C:/out/A" gives "C:/out/A.ini" too.
    const QString iniTarget = withoutSetSuffix(target) + QStringLiteral(".ini");
    if (!copyFile(store.ModelSetFile(name), target) || !copyFile(store.ModelIniFile(name), iniTarget)) {
        return false;
    }
    // backgroundPicturePath is empty when the picture does not exist, so the export goes on
    // without it.
    const QString picture = backgroundPicturePath();
    if (!picture.isEmpty()) {
        // The picture keeps its own file name beside the target; it is not renamed after the
        // exported file.
        const QString pictureTarget = QFileInfo(target).absolutePath() + u'/' + QFileInfo(picture).fileName();
        // Files already copied stay when a later copy fails.
        if (!copyFile(picture, pictureTarget)) {
            return false;
        }
    }
    return true;
}

bool PrintPositionModel::prepareImport(const QString& source, ImportPlan& plan) {
    // Reset first, so a failed prepare leaves nothing from an earlier plan.
    plan = ImportPlan();
    plan.source = source;
    plan.stem = withoutSetSuffix(source);
    plan.iniPath = plan.stem + QStringLiteral(".ini");
    const QString typed = QFileInfo(plan.stem).fileName();
    const int listed = indexOfName(m_names, typed.trimmed());
    // A listed name, matched without case, takes the listed spelling and skips the name rules:
    // "a.set" with "A" listed gives name "A" and replaces true.
    if (listed >= 0) {
        plan.name = m_names.at(listed);
        plan.replaces = true;
    } else {
        if (!checkName(typed, plan.name, false)) {
            return false;
        }
        // Files of that name that no list holds would be written over: ask as for a template.
        plan.replaces = hasTemplateFiles(plan.name);
    }

    // The picture: only a .jpg file name, looked for beside the chosen file, never a path
    // that leads elsewhere; else the picture named after the chosen file, which takes the
    // template's name.
    const QString sourceDir = QFileInfo(plan.source).absolutePath() + u'/';
    const IniFile sourceIni(plan.iniPath);
    // A missing .ini or key reads as empty, which fails isJpegName below.
    const QString stored = bareFileName(sourceIni.readString(kPrintSection, kPictureKey));
    const QString ownPicture = QFileInfo(plan.stem).fileName() + QStringLiteral(".jpg");
    if (isJpegName(stored) && QFileInfo(sourceDir + stored).isFile()) {
        plan.pictureSource = sourceDir + stored;
        plan.pictureName = stored;
    } else if (QFileInfo(sourceDir + ownPicture).isFile()) {
        plan.pictureSource = sourceDir + ownPicture;
        // A stored picture name is kept as it is, while a picture found under the chosen file's
        // name is renamed after the template.
        plan.pictureName = plan.name + QStringLiteral(".jpg");
    }
    if (!plan.pictureName.isEmpty()) {
        const QString target = m_doc.store().templateDir() + plan.pictureName;
        const bool itsOwn = plan.replaces && plan.pictureName == plan.name + QStringLiteral(".jpg");
        QByteArray mine;
        QByteArray theirs;
        // No clash when the picture is the replaced template's own, the target is missing, both
        // paths are one file, or both read with identical bytes.
        plan.pictureClash = !itsOwn && QFileInfo(target).isFile() && !sameFile(plan.pictureSource, target) &&
                            !(TextFile::readBytes(target, theirs, nullptr) &&
                              TextFile::readBytes(plan.pictureSource, mine, nullptr) && mine == theirs);
    }
    return true;
}

bool PrintPositionModel::runImport(const ImportPlan& plan) {
    const IniFile sourceIni(plan.iniPath);
    // kModelTypeMissing stands when the key is absent; acceptsModelType decides whether that is
    // allowed for the kind.
    const int type =
        sourceIni.readInteger(QStringLiteral("选项设置"), QStringLiteral("模版类型"), kModelTypeMissing);
    if (!ModelKinds::acceptsModelType(m_kind, type)) {
        return fail(QStringLiteral("模版类型不对"));
    }
    // The type is read first, so a missing .ini shows as the type error unless the kind accepts a
    // missing type.
    if (!QFileInfo(plan.source).isFile() || !QFileInfo(plan.iniPath).isFile()) {
        return fail(QStringLiteral("模版文件不全"));
    }
    TemplateStore& store = m_doc.store();
    if (!store.ensureTemplateDir()) {
        return fail(store.errorString());
    }
    const QString setTarget = store.ModelSetFile(plan.name);
    const QString iniTarget = store.ModelIniFile(plan.name);
    // Existing template files of this name are overwritten; prepareImport told of that through
    // replaces.
    if (!copyFile(plan.source, setTarget) || !copyFile(plan.iniPath, iniTarget)) {
        return false;
    }

    // The stored picture name: only a .jpg file name, never a path that leads elsewhere;
    // a picture that came along is the one the template shows (a template saved without
    // a picture names none, and the picture may have been put beside it since).
    IniFile ini(iniTarget);
    // Only a key that is present is rewritten; none is added when the source names no picture.
    if (ini.hasKey(kPrintSection, kPictureKey)) {
        const QString stored = ini.readString(kPrintSection, kPictureKey);
        // Example: with pictureName "A.jpg" and stored "C:\\pics\\b.jpg", bare is "A.jpg" and is
        // written; with no picture coming along, it is "b.jpg".
        const QString bare = plan.pictureName.isEmpty() ? bareFileName(stored) : plan.pictureName;
        bool ok = true;
        if (isJpegName(bare)) {
            if (bare != stored) {
                ok = ini.writeString(kPrintSection, kPictureKey, bare);
            }
        } else if (!stored.trimmed().isEmpty()) {
            ini.deleteKey(kPrintSection, kPictureKey);
        }
        if (!ok || !ini.save()) {
            return fail(ini.errorString());
        }
    }
    // A clashing picture is overwritten here; prepareImport reported it through pictureClash.
    if (!plan.pictureName.isEmpty() &&
        !copyFile(plan.pictureSource, store.templateDir() + plan.pictureName)) {
        return false;
    }

    // Exact match; prepareImport used the listed spelling, so a replaced template is found and not
    // listed twice.
    int index = int(m_names.indexOf(plan.name));
    if (index < 0) {
        m_names.append(plan.name);
        index = int(m_names.size() - 1);
        if (!saveModelList()) {
            const QString error = m_error;
            m_names.removeLast();
            return fail(error);
        }
    }
    return selectTemplate(index);
}

bool PrintPositionModel::moveTemplate(int from, int to) {
    // An index out of range, -1 included, or from equal to to moves nothing, but the list is still
    // saved.
    if (from >= 0 && from < m_names.size() && to >= 0 && to < m_names.size() && from != to) {
        m_names.move(from, to);
        // The selection becomes the dragged entry at its new place.
        m_selected = to;
    }
    return saveModelList();
}

bool PrintPositionModel::saveModelList() {
    // Saves the list of the current kind only.
    return m_doc.templateList().SaveModelList(m_kind, m_names) || fail(m_doc.templateList().errorString());
}

} // namespace hj::templates
