#pragma once

#include "platform/print/PrintBackend.h"
#include "templates/LayoutTable.h"
#include "templates/ModelKinds.h"
#include "templates/ModelOptions.h"
#include "templates/PrintSettings.h"
#include "templates/TemplateDocument.h"

#include <QSize>
#include <QString>
#include <QStringList>

namespace hj::templates {

// The rules of the print-position settings window: the kind and template lists, the one
// loaded template (layout and [打印设置], unsaved edits included, which printing reads at
// once), the printer and paper lists, and the template file operations (new, copy,
// rename, delete, export, import). The window shows this state and asks the questions;
// nothing here needs a display.
// Methods returning false leave the reason in errorString(), in the program's words; the
// state is then as it was unless the method says otherwise.
class PrintPositionModel {
public:
    PrintPositionModel(const QString& programDir, const hj::platform::print::PrintBackend& backend);

    // --- the loaded template
    TemplateDocument& document() { return m_doc; }
    const TemplateDocument& document() const { return m_doc; }
    LayoutTable& layout() { return m_doc.layout(); }
    const LayoutTable& layout() const { return m_doc.layout(); }
    PrintSettings& settings() { return m_doc.settings(); }
    const PrintSettings& settings() const { return m_doc.settings(); }
    // What the kind's load step read for the main window's page.
    const ModelOptions& options() const { return m_options; }
    const QString& errorString() const { return m_error; }
    // True when the last failure is a notice (information icon) rather than a refusal.
    bool errorIsNotice() const { return m_errorIsNotice; }
    // True when the last failure left the template loaded and in use, its own files not
    // written (a full or read-only disk): what the clerk needs to be told only once.
    bool errorIsUnsaved() const { return m_errorUnsaved; }
    const QString& programDir() const { return m_programDir; }

    // --- kinds and the template list (CmbModelType, Lbmodel)
    ModelKind kind() const { return m_kind; }
    const QStringList& names() const { return m_names; }
    int selectedIndex() const { return m_selected; }
    QString selectedName() const { return m_names.value(m_selected); }

    // Another kind: its list (created on first use), entry 0 selected and loaded.
    bool selectKind(ModelKind kind);
    // Loads the list entry as a click does: the template, the printer shown, the kind's
    // load step. A template that cannot be read is selected but not loaded (the one
    // before stays loaded); one whose files cannot be made or written is loaded all the
    // same (errorIsUnsaved()), with its kind's default table when it has no layout file.
    bool selectTemplate(int index);
    // The template of a main-window page (0 … 6), or of an endorsement (0 cash, 1
    // transfer): the kind's list is read again and the named template (the first when it
    // is absent) selected and loaded.
    // A template of another kind that cannot be read leaves the list as it was, so the
    // kind shown stays the kind of the template held.
    bool SelectModel(const QString& name, int page);
    bool SelectBsModel(const QString& name, int endorsementKind);
    // True when the selected entry is the template loaded.
    bool selectedIsLoaded() const;

    // --- printer, paper, feed direction (CmbSelectPrn, RgPaperSize, CmbPaperList, RgPagerFX)
    QStringList printers() const { return m_backend.printers(); }
    // The printer the combo shows and bills print on: the template's, or when that one is
    // not installed the default printer. The template keeps naming its own printer (saving
    // writes it back) until the clerk chooses another.
    const QString& shownPrinter() const { return m_shownPrinter; }
    // Set by a load whose template names a printer that is not installed: what the clerk
    // is told. Empty otherwise.
    const QString& printerNotice() const { return m_printerNotice; }
    // The entries of the paper list ("number-name"); empty and disabled unless 纸张尺寸 is 其他.
    const QStringList& paperList() const { return m_papers; }
    bool paperListEnabled() const { return m_paperEnabled; }
    // The printer chosen in the combo. With 纸张尺寸 其他 the paper list is that printer's.
    void setPrinter(const QString& printer);
    // 纸张尺寸 chosen by the user: 其他 fills the paper list from the printer (keeping the
    // stored paper when the printer has it); the other sizes clear it.
    void setPaperSize(int index);
    void setOtherPaper(const QString& entry);
    void setFeedDirection(int index);
    // The template's own paper, last in the paper list (kPaperUser): its size in 0.1 mm,
    // read back from a stored one, else as large as the template's printed items reach.
    const QSize& userPaperSize() const { return m_userPaper; }
    // Another size typed for it: the list shows it and it becomes the paper chosen.
    void setUserPaperSize(const QSize& size);

    // --- whole offsets (SeX, SeY, CmbMoveStep and the arrows)
    void setOffsetX(int value) { settings().offsetX = value; }
    void setOffsetY(int value) { settings().offsetY = value; }
    // 100, 10 or 1 for the step list's "1厘米", "1毫米", "0.1毫米".
    static int moveStep(int stepIndex);
    // An arrow: tag -1 (up, left) or 1 (down, right) times the step.
    void moveOffset(bool vertical, int tag, int stepIndex);

    // --- currency and background picture
    void setCurrencySymbol(const QString& text) { settings().currencySymbol = text; }
    void setCurrencyName(const QString& text) { settings().currencyName = text; }
    void setShowBackground(bool show) { settings().showBackground = show; }
    // What EdtBackPic shows: the picture's path in 票据模版, empty when it does not exist.
    QString backgroundPicturePath() const { return m_doc.backgroundPicturePath(); }
    // A picture chosen in the open dialog. It must be a .jpg inside 票据模版 (it is not
    // copied there).
    bool setBackgroundPicture(const QString& chosenPath);

    // --- the layout grid (SGset); rows 1 … rowCount-1, columns as LayoutColumn
    enum class Editor { None, Number, Choice };
    struct EditorSpec {
        Editor editor = Editor::None;
        int step = 1;        // Number: 10 for lengths, 1 for pitch and font size
        QStringList choices; // Choice: empty means the screen's fonts
    };
    // The in-cell editor of a column, by its header text.
    static EditorSpec editorFor(int column);
    // Writes a cell typed in an editor: number columns take whole numbers only, the
    // fixed columns (序号, 打印项目) nothing. True when the cell took the text.
    bool setLayoutCell(int row, int column, const QString& text);
    // A row dragged to another place; the serials follow the rows.
    void moveLayoutRow(int from, int to);
    // Enter in the grid: right while left of 距上端, else 是否打印 of the next row, from
    // the last row to row 1. Rows and columns as in the table (row 0 the header).
    static void nextCellOnEnter(int rowCount, int& row, int& column);
    // A position measured in the preview: 距左端, 距上端 and 宽度 of the row.
    void setMeasuredPosition(int row, int left, int top, int width);

    // --- template management
    // BtnSaveModel: layout and [打印设置] under the selected name.
    bool saveTemplate();
    // The name the input box proposes: kind (or the selected template, for a copy) +
    // "模版" + (number of templates + 1).
    QString proposedName(bool copy) const;
    // Checks a name typed for a new, copied, renamed or imported template: the common
    // name rules, unique over the templates of every kind (their files share one
    // folder), and no template files of that name in 票据模版 already.
    bool checkNewName(const QString& typed, QString& name);
    // New (its kind's default table shows; its settings file holds only its own paper,
    // TemplateStore::writeNewTemplatePaper) or copy (the loaded layout and settings,
    // unsaved edits included, saved under the new name); listed after the others,
    // selected and loaded.
    bool addTemplate(const QString& typed, bool copy);
    // Gives the selected template a new name: its .set, .ini, its picture <old>.jpg and
    // its section of Brevanta.ini move with it; nothing moves when any target exists.
    bool renameTemplate(const QString& typed);
    // Refused (with the message) when fewer than two templates are listed.
    bool canDeleteTemplate(QString* message) const;
    // Removes the selected template from the list and its .set and .ini (the picture
    // stays), then loads the entry now at its place.
    bool deleteTemplate();
    // Copies the template's .set to the target, its .ini beside it (the final ".set" of
    // the target becoming ".ini") and its picture beside them under its own name.
    bool exportTemplate(const QString& target);

    struct ImportPlan {
        QString source;        // the chosen .set
        QString iniPath;       // the .ini beside it
        QString stem;          // source without its final ".set"
        QString name;          // the template name
        bool replaces = false; // a template of this name is listed: ask before replacing
        // The background picture that comes along: its file beside the chosen .set and
        // its name in 票据模版 (empty when none comes).
        QString pictureSource;
        QString pictureName;
        // A different picture of that name is in 票据模版 already (another template's):
        // ask before replacing it.
        bool pictureClash = false;
    };
    // The template name of a chosen .set, whether it replaces a template (listed, or
    // with files in 票据模版) and whether its picture would replace another; false (with
    // the message) when the name is not allowed.
    bool prepareImport(const QString& source, ImportPlan& plan);
    // Checks the set (a 模版类型 of the selected kind, both files there), copies it into
    // 票据模版, lists, selects and loads it.
    bool runImport(const ImportPlan& plan);

    // The list reordered by dragging entry `from` onto entry `to` (-1: dropped on no
    // entry, nothing moves); the list is saved in either case.
    bool moveTemplate(int from, int to);
    bool saveModelList();

private:
    struct Shown {
        ModelKind kind;
        QStringList names;
        int selected;
    };
    Shown shown() const;
    void keepShownTemplate(const Shown& before);
    bool unsaved(const QString& error);
    bool loadList(ModelKind kind);
    bool selectByName(const QString& name);
    void showPrinterOfTemplate();
    void fillPaperList();
    bool copyFile(const QString& from, const QString& to);
    bool fail(const QString& message, bool notice = false);
    bool checkName(const QString& typed, QString& name, bool filesMustBeFree);
    bool hasTemplateFiles(const QString& name);

    const hj::platform::print::PrintBackend& m_backend;
    QString m_programDir;
    TemplateDocument m_doc;
    ModelKind m_kind = ModelKind::Cheque;
    QStringList m_names;
    int m_selected = -1;
    QStringList m_papers;
    bool m_paperEnabled = false;
    QString m_shownPrinter;
    QSize m_userPaper;
    QString m_printerNotice;
    ModelOptions m_options;
    QString m_error;
    bool m_errorIsNotice = false;
    bool m_errorUnsaved = false;
    QString m_listProblem;
};

} // namespace hj::templates
