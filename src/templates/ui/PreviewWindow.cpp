/*
 * Shows the bill as it would print, in a dialog whose scroll area holds a white page box that
 * hands its painting and mouse events back to the window. Each paint reads the template loaded in
 * PrintPositionWindow and asks the bill page for its input through the PreviewRequest callbacks.
 * It then draws the background picture, a centimetre ruler and the bill, and puts any error the
 * drawing context reports in a red line above the page. PreviewModel turns clicks into
 * measurements, which are written into the settings window's grid. PreviewFormShow must run before
 * the window shows, since it loads the picture and decides whether clicks measure.
 */
#include "templates/ui/PreviewWindow.h"

#include "platform/TextFile.h"
#include "platform/print/PainterCanvas.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ScreenFit.h"
#include "templates/TemplatePrinter.h"
#include "templates/layouts/BillLayouts.h"
#include "templates/ui/PrintPositionWindow.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

namespace hj::templates::ui {

using hj::platform::ui::MsgIcon;
using hj::platform::ui::showMessage;

namespace {

// The page box: paints through the window and hands it the mouse.
class PageBox : public QWidget {
public:
    // Made without a parent: QScrollArea::setWidget in the window's constructor takes it over, so
    // the scroll area owns and deletes it.
    explicit PageBox(PreviewWindow* window) : QWidget(nullptr), m_window(window) {
        setObjectName(QStringLiteral("PageBox"));
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Qt::white);
        setPalette(pal);
    }

protected:
    // Everything drawn comes from the window, which holds the picture, the request and the
    // settings it reads.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        m_window->DrawPreviewPage(painter);
    }
    void mousePressEvent(QMouseEvent* e) override {
        // A left press is handed on as a measuring click in page pixels; other buttons do nothing
        // on press.
        if (e->button() == Qt::LeftButton) {
            m_window->PreviewShowMousePos(e->position().toPoint());
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The right button acts on release, not on press, and its measurement includes the width.
        if (e->button() == Qt::RightButton) {
            m_window->PreviewShowItemPos(e->position().toPoint());
        }
    }

private:
    // Not owned: the window owns the scroll area that owns this box, so the window outlives it.
    PreviewWindow* m_window;
};

// True for the number columns named in the list; hideEvent uses it to decide whether the current
// cell is shown again. Matching is on the header text that LayoutTable::headerFields gives, so a
// header renamed there no longer matches.
bool isMeasuredColumn(const QString& header) {
    static const QStringList columns = {QStringLiteral("距左端"), QStringLiteral("距上端"),
                                        QStringLiteral("宽度"), QStringLiteral("间距"),
                                        QStringLiteral("字号")};
    return columns.contains(header);
}

} // namespace

// The request is moved in and kept for the window's life; its callbacks are called on every paint
// and on print.
PreviewWindow::PreviewWindow(PrintPositionWindow& settings, hj::platform::print::PrintBackend& backend,
                             PreviewRequest request, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_backend(backend), m_request(std::move(request)) {
    setObjectName(QStringLiteral("PreviewForm"));
    setWindowTitle(QStringLiteral("打印预览"));
    // A dialog frame with a title, a system menu and a close box only.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setPalette(pal);
    m_page = new PageBox(this);
    m_scroll->setWidget(m_page);
    layout->addWidget(m_scroll);

    m_print = new QPushButton(QStringLiteral("打印(&P)"), this);
    m_print->setObjectName(QStringLiteral("BtnPreviewPrint"));
    // The print button is the default button, so Enter in the dialog presses it.
    m_print->setDefault(true);
    m_print->setAutoDefault(true);
    connect(m_print, &QPushButton::clicked, this, &PreviewWindow::PrintFromPreview);

    // A line above the page, so that it covers nothing of the bill.
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("LblPreviewNotice"));
    m_notice->setWordWrap(true);
    QPalette warn = m_notice->palette();
    warn.setColor(QPalette::WindowText, Qt::red);
    m_notice->setPalette(warn);
    m_notice->hide();
    // Index 0 puts the notice above the scroll area in the layout; the print button is in no
    // layout and floats over both.
    layout->insertWidget(0, m_notice);

    // Another template loaded in the settings window while the preview is open shows here
    // at once; nothing of the preview is written back into it.
    connect(&m_settings, &PrintPositionWindow::templateLoaded, this, [this] {
        // Reloading resets the page's size and whether clicks measure, and the page then repaints
        // with the new template.
        loadPicture();
        m_page->update();
    });
}

PreviewWindow::~PreviewWindow() = default;

PreviewWindow* PreviewWindow::ShowPrintPreview(PrintPositionWindow& settings,
                                               hj::platform::print::PrintBackend& backend,
                                               PreviewRequest request, QWidget* parent) {
    auto* window = new PreviewWindow(settings, backend, std::move(request), parent);
    // Closing deletes the window, so nothing may use it after close(); PrintFromPreview keeps to
    // this.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Without a parent and without any screen, a 1024×768 work area is assumed.
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    window->PreviewFormShow(screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768),
                            hj::platform::ui::frameMarginsOf(window));
    // Opened while the settings window shows: modeless, so the grid stays usable while measuring,
    // and the caller gets the window.
    if (settings.isVisible()) {
        window->show();
        window->raise();
        window->activateWindow();
        return window;
    }
    // From a bill page: modal. Once exec returns, the window is closed and set for deletion, so
    // nullptr is returned instead of it.
    window->exec();
    return nullptr;
}

// The page box's logical DPI converts between centimetres and pixels for the ruler, the canvas and
// the measurements alike.
int PreviewWindow::dpiX() const {
    return m_page->logicalDpiX();
}

int PreviewWindow::dpiY() const {
    return m_page->logicalDpiY();
}

void PreviewWindow::loadPicture() {
    // Cleared first, so a hidden background or a failed read leaves nothing of the picture shown
    // before.
    m_picture = QImage();
    const TemplateDocument& doc = m_settings.document();
    if (doc.settings().showBackground) {
        const QString path = doc.backgroundPicturePath();
        QByteArray bytes;
        // Through the one opener of regular files (a FIFO in the picture's place is not
        // waited on), within the bound of pictures. A picture that cannot be read leaves
        // the ruler on white, with no message.
        if (!path.isEmpty() && hj::platform::TextFile::readBytes(path, bytes, nullptr,
                                                                 hj::platform::TextFile::kPictureFileBound)) {
            QBuffer buffer(&bytes);
            QImageReader reader(&buffer);
            m_picture = reader.read();
        }
    }
    // Without a picture the page box fills the viewport; with one it takes exactly the picture's
    // size, and the scroll area scrolls it.
    if (m_picture.isNull()) {
        m_scroll->setWidgetResizable(true);
    } else {
        m_scroll->setWidgetResizable(false);
        m_page->setFixedSize(m_picture.size());
    }
    // Clicks measure only when the preview came from the settings window and a picture is shown;
    // m_fromSettings must be set before this runs.
    m_model.setMeasuring(m_fromSettings && hasPicture());
}

void PreviewWindow::PreviewFormShow(const QRect& workArea, const QMargins& frame) {
    // Whether the settings window is visible decides staying on top, measuring and the geometry
    // below.
    m_fromSettings = m_settings.isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, m_fromSettings);
    loadPicture();
    const PreviewGeometry g =
        PreviewModel::layoutFor(workArea, frame, hasPicture() ? m_picture.size() : QSize(), m_fromSettings);
    // The limits of an earlier fixed size are lifted first, or they would clamp the new geometry.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setGeometry(g.bounds);
    if (!g.sizeable) {
        setFixedSize(g.bounds.size());
    }
    // A window as large as the work area is the window manager's to lay out, so that its
    // title bar and borders stay on the screen.
    setWindowState(g.maximized ? windowState() | Qt::WindowMaximized : windowState() & ~Qt::WindowMaximized);
    const QString printer = m_settings.model().shownPrinter();
    // The tooltip names the printer that will print, or, while printing is off, the reason.
    m_print->setEnabled(m_request.printDisabled.isEmpty());
    m_print->setToolTip(m_request.printDisabled.isEmpty() ? QStringLiteral("当前打印机：") + printer
                                                          : m_request.printDisabled);
    // The button is placed by hand and raised so that the notice and the scroll area never cover
    // it.
    placePrintButton();
    m_print->raise();
}

void PreviewWindow::placePrintButton() {
    m_print->adjustSize();
    // Pinned 30 pixels in from the right and 15 from the top: in a window 800 wide with a button
    // 90 wide, x is 680.
    m_print->move(width() - m_print->width() - 30, 15);
    // The notice's text stops short of the button.
    m_notice->setContentsMargins(8, 6, m_print->width() + 40, 6);
}

void PreviewWindow::showNotice(const QString& text) {
    // Called on every paint: when the same text already shows (or nothing shows for empty text),
    // the label is left alone.
    if (text == m_notice->text() && m_notice->isVisible() == !text.isEmpty()) {
        return;
    }
    m_notice->setText(text);
    m_notice->setVisible(!text.isEmpty());
    // A notice shown now must not cover the button floating over it.
    m_print->raise();
}

void PreviewWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // After a resize the button follows the right edge.
    placePrintButton();
}

void PreviewWindow::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        m_page->update(); // offsets or cells may have changed in the settings window
    }
}

void PreviewWindow::DrawPreviewPage(QPainter& painter) {
    // The picture goes first, at the page's origin, so the ruler and the bill draw over it.
    if (hasPicture()) {
        painter.drawImage(0, 0, m_picture);
    }
    const int w = m_page->width();
    const int h = m_page->height();

    // The ruler: one mark a centimetre, numbered; dotted lines only on white.
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setFont(font());
    const QFontMetrics fm(painter.font());
    auto textAt = [&](int x, int y, const QString& text) {
        painter.setPen(Qt::black);
        painter.drawText(x, y + fm.ascent(), text);
    };
    textAt(0, 0, QStringLiteral("0厘米"));
    QPen dotted(Qt::black, 1, Qt::DotLine);
    // Pixels per centimetre on each axis; a step of 0 or less draws no marks on that axis.
    const int stepX = PreviewModel::RulerStep(dpiX());
    const int stepY = PreviewModel::RulerStep(dpiY());
    if (stepX > 0) {
        int x = 0;
        int n = 0;
        // At least one mark is drawn, and the loop stops after the first mark past the edge: with
        // a step of 40 and a width of 100, marks 1, 2 and 3 fall at 40, 80 and 120.
        do {
            x += stepX;
            ++n;
            // Over a picture only the numbers are drawn, so no lines cover it.
            if (!hasPicture()) {
                painter.setPen(dotted);
                painter.drawLine(x, 0, x, h);
            }
            textAt(x, 0, QString::number(n));
        } while (x <= w);
    }
    if (stepY > 0) {
        int y = 0;
        int n = 0;
        do {
            y += stepY;
            ++n;
            if (!hasPicture()) {
                painter.setPen(dotted);
                painter.drawLine(0, y, w, y);
            }
            textAt(0, y, QString::number(n));
        } while (y <= h);
    }
    painter.restore();

    // The bill, in screen pixels and blue.
    const std::optional<layouts::BillInput> input = currentInput();
    // When the page has no bill of the loaded kind, only the ruler shows and an old notice is
    // cleared.
    if (!input) {
        showNotice(QString());
        return;
    }
    const TemplateDocument& doc = m_settings.document();
    // The canvas draws at the page box's DPI, so the bill matches the ruler.
    hj::platform::print::PainterCanvas canvas(painter, dpiX(), dpiY());
    // Whether a picture shows is handed to the context, which chooses the offsets drawn with.
    PrintContext ctx = layouts::PreviewContext(canvas, doc.settings(), m_request.software, hasPicture());
    // Save and restore keep the pen, font and transform the bill sets from outliving this paint.
    painter.save();
    layouts::drawBill(ctx, doc.layout(), *input);
    painter.restore();
    // The print would refuse what the drawing could not draw: the preview says so.
    showNotice(ctx.errorString());
}

std::optional<layouts::BillInput> PreviewWindow::currentInput() const {
    const TemplateDocument& doc = m_settings.document();
    // No callback or no template loaded: no bill.
    if (!m_request.billInput || !doc.isLoaded()) {
        return std::nullopt;
    }
    // The page is asked for the loaded kind; a page that answers with a bill of its own kind is
    // turned into nullopt by the check below.
    layouts::BillInput input = m_request.billInput(doc.kind());
    if (layouts::kindOf(input) != doc.kind()) {
        return std::nullopt;
    }
    return input;
}

void PreviewWindow::PreviewShowMousePos(const QPoint& pos) {
    // leftClick reports whether the click counted; only then does the title change to the model's
    // caption.
    if (m_model.leftClick(pos.x(), pos.y(), dpiX(), dpiY())) {
        setWindowTitle(m_model.caption());
    }
}

void PreviewWindow::PreviewShowItemPos(const QPoint& pos) {
    // nullopt when clicks do not measure, and then nothing changes.
    const std::optional<PreviewMeasurement> m = m_model.rightRelease(pos.x(), dpiX());
    if (!m) {
        return;
    }
    setWindowTitle(m_model.caption());
    // Written into the grid's current row through the settings window, which updates its cells and
    // editor.
    m_settings.takeMeasurement(m->left, m->top, m->width);
    // The preview is made the active window again after the settings window's grid was updated.
    activateWindow();
}

void PreviewWindow::PrintFromPreview() {
    // While the request disables printing, its reason is shown and nothing prints.
    if (!m_request.printDisabled.isEmpty()) {
        showMessage(m_request.printDisabled, MsgIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton, this);
        return;
    }
    QString message;
    // Without a printer driver, the message the check filled in is shown.
    if (!HasPrinterDriver(m_backend, &message)) {
        showMessage(message, MsgIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton, this);
        return;
    }
    // The page's checks show their own warnings; false stops here without another message.
    if (m_request.checkPage && !m_request.checkPage()) {
        return;
    }
    // The template loaded now is the one printed: its name heads the job title and goes
    // to the page's after-print steps, whatever the page's combo shows.
    const TemplateDocument& doc = m_settings.document();
    const std::optional<layouts::BillInput> input = currentInput();
    // The page shows a bill of another kind than the loaded template.
    if (!input) {
        showMessage(QStringLiteral("当前票据页与打印设置中载入的模版不是同一种票据，请重新选择模版。"),
                    MsgIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton, this);
        return;
    }
    const QString templateName = doc.name();
    // The template name followed by the bill number text: a template A with number 17 gives the
    // job title A17.
    m_lastJobTitle = templateName + (m_request.billNumberText ? m_request.billNumberText() : QString());
    // Without a copies callback, one copy.
    const int copies = m_request.copies ? m_request.copies() : 1;
    const TemplatePrintResult result = layouts::PrintBill(
        m_backend, doc.layout(), doc.settings(), m_request.software, *input, copies, m_lastJobTitle,
        [this](const QStringList& items, const QString& paper) {
            return showMessage(outsidePaperText(items, paper), MsgIcon::Warning,
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No, this) == QMessageBox::Yes;
        });
    if (result.cancelled) {
        return; // the preview stays open for another paper
    }

    // Everything the steps below need is copied: closing deletes this window.
    const PreviewRequest request = m_request;
    // The parent is taken before closing, so the messages below have a window to sit on.
    QWidget* parent = parentWidget();
    close();
    if (!result.notice.isEmpty()) {
        showMessage(result.notice, MsgIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton, parent);
    }
    if (result.printed) {
        // templateName is a local copy, taken before the close.
        if (request.afterPrint) {
            request.afterPrint(templateName);
        }
    } else {
        // A failed print with no error text still gets a message.
        showMessage(result.error.isEmpty() ? QStringLiteral("打印没有完成。") : result.error,
                    MsgIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton, parent);
    }
    // Called whether or not the print succeeded.
    if (request.returnFocus) {
        request.returnFocus();
    }
}

void PreviewWindow::hideEvent(QHideEvent* event) {
    // Closed by the close box, Escape or the print: the measured row's editor shows again.
    if (m_settings.isVisible()) {
        // The grid is reached through the settings window's SGset; only a measured current column
        // is refreshed.
        const int column = m_settings.SGset->currentColumn();
        if (isMeasuredColumn(LayoutTable::headerFields().value(column))) {
            m_settings.refreshCurrentCell();
        }
    }
    QDialog::hideEvent(event);
}

} // namespace hj::templates::ui
