#pragma once

#include "platform/print/PrintBackend.h"
#include "templates/PreviewModel.h"
#include "templates/PrintContext.h"
#include "templates/SoftwareSettings.h"
#include "templates/TemplateDocument.h"
#include "templates/layouts/BillInput.h"

#include <QDialog>
#include <QImage>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace hj::templates::ui {

class PrintPositionWindow;

// What the bill page that asks for a preview lends it. Only billInput is required.
struct PreviewRequest {
    // The fields of the bill page of the kind (the loaded template's kind), read for every
    // paint and for the print, so the preview follows the page and the settings window.
    std::function<layouts::BillInput(ModelKind kind)> billInput;
    // The program-wide print settings (capitals, dates, smallest font size).
    SoftwareSettings software;
    // The page's own checks before printing (a required tick box …): shows its warning and
    // returns false to stop. Empty: no checks.
    std::function<bool()> checkPage;
    // The bill number after the template name in the job title; empty for none.
    std::function<QString()> billNumberText;
    // Copies to print (deposit slips and wires: the page's count); empty: 1.
    std::function<int()> copies;
    // After the bill was printed: the page's after-print steps (new units, usages, the
    // print-log line, the bill number …), given the template that actually printed, so the
    // log names it. Not called when the print failed.
    std::function<void(const QString& templateName)> afterPrint;
    // The last step whenever printing got past the checks: focus back to the main window.
    std::function<void()> returnFocus;
    // Not empty: the print button is off, with this as its hint.
    QString printDisabled;
};

// 打印预览: the bill drawn in blue at screen resolution over the template's background
// picture, with a centimetre ruler, and a print button. From the settings window it stays
// on top without blocking it, and clicks on the picture measure positions into the layout
// grid (left click: 距左端 and 距上端; right button released: 宽度 too, written into the
// grid's current row). From a bill page it is modal and measures nothing.
//
// The preview reads the template loaded in the settings window at every paint and never
// changes its offsets: over the picture it draws with offsets of 0 (they correct the
// printer only), and printing uses the template's own.
class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    PreviewWindow(PrintPositionWindow& settings, hj::platform::print::PrintBackend& backend,
                  PreviewRequest request, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // Builds a preview of the loaded template and shows it: modeless and on top while the
    // settings window shows (the window is returned), else modal (returns once it closed,
    // with nullptr). The window deletes itself when closed.
    static PreviewWindow* ShowPrintPreview(PrintPositionWindow& settings,
                                           hj::platform::print::PrintBackend& backend, PreviewRequest request,
                                           QWidget* parent = nullptr);

    // Loads the picture and lays the window out for the work area and the frame the
    // window manager draws around it (PreviewFormShow).
    void PreviewFormShow(const QRect& workArea, const QMargins& frame = {});
    // Paints the picture, the ruler and the bill (DrawPreviewPage).
    void DrawPreviewPage(QPainter& painter);
    // Left click and right release on the page box, in page pixels.
    void PreviewShowMousePos(const QPoint& pos);
    void PreviewShowItemPos(const QPoint& pos);
    // 打印(&P): driver check, the page's checks, the print of the loaded template, closing,
    // then the page's after-print steps.
    void PrintFromPreview();

    bool hasPicture() const { return !m_picture.isNull(); }
    bool isMeasuring() const { return m_model.isMeasuring(); }
    QWidget* pageBox() const { return m_page; }
    QPushButton* printButton() const { return m_print; }
    // The title of the last print job started from here.
    const QString& lastJobTitle() const { return m_lastJobTitle; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void loadPicture();
    // The page's bill for the loaded template; nullopt when the page gives another kind.
    std::optional<layouts::BillInput> currentInput() const;
    void placePrintButton();
    void showNotice(const QString& text);
    int dpiX() const;
    int dpiY() const;

    PrintPositionWindow& m_settings;
    hj::platform::print::PrintBackend& m_backend;
    PreviewRequest m_request;
    PreviewModel m_model;
    QImage m_picture;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_page = nullptr;
    QPushButton* m_print = nullptr;
    // What printing the bill would refuse it for (an amount too large for its cells …),
    // in a line above the page while it is so.
    QLabel* m_notice = nullptr;
    bool m_fromSettings = false;
    QString m_lastJobTitle;
};

} // namespace hj::templates::ui
