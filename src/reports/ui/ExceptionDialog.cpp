/*
 * Builds the exception dialog: the message beside the error picture, a tab for each detail page,
 * the send, screenshot and copy boxes, the support link and the buttons. It is either collapsed, a
 * fixed-size message box, or expanded, showing tabs. Only the current page's content exists at a
 * time: showPage builds it and closePage deletes it, first saving its column widths. On leaving
 * the expanded state and in finish, the size and place go into DialogSettings; finish then hands
 * the ticked choices to the model and saves the settings.
 */
#include "reports/ui/ExceptionDialog.h"

#include "reports/RichText.h"
#include "reports/ui/DetailListView.h"
#include "reports/ui/DialogPictures.h"
#include "reports/ui/DialogTexts.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace hj::reports::ui {

namespace {
// A function-local static, so the default opener (QDesktopServices) exists from first use and
// setUrlOpener can replace it.
UrlOpener& opener() {
    static UrlOpener o = [](const QString& url) { return QDesktopServices::openUrl(QUrl(url)); };
    return o;
}

constexpr int kCollapsedMinWidth = 340;
constexpr int kCollapsedMaxWidth = 640;
constexpr int kExpandedMinWidth = 480;
constexpr int kExpandedMinHeight = 320;

// Number-like columns are right-aligned. Pages without a list give an empty vector, which
// setColumns pads to left.
std::vector<Qt::Alignment> columnAlignments(DetailPage page) {
    const Qt::Alignment l = Qt::AlignLeft;
    const Qt::Alignment r = Qt::AlignRight;
    switch (page) {
    case DetailPage::CallStack: // address, module, unit, class, procedure, line
        return {l, l, l, l, l, r};
    case DetailPage::Modules: // handle, name, description, version, size, modified, path
        return {l, l, l, l, r, l, l};
    case DetailPage::Processes: // id, name, description, version, memory, priority, threads, path
        return {r, l, l, l, r, l, r, l};
    default:
        return {};
    }
}
} // namespace

UrlOpener setUrlOpener(UrlOpener o) {
    // The previous opener is returned so a caller can put it back.
    UrlOpener old = std::move(opener());
    opener() = std::move(o);
    return old;
}

bool openSupportAddress(const QString& url) {
    // The address goes through SupportLinkUrl first. An empty result or a missing opener returns
    // false without opening anything.
    const std::string checked = SupportLinkUrl(url.toStdString());
    if (checked.empty() || !opener()) {
        return false;
    }
    return opener()(QString::fromStdString(checked));
}

ExceptionDialog::ExceptionDialog(ExceptionDialogModel& model, bool openedFromLink, QWidget* parent)
    : TrapDialog(parent), m_model(model), m_settings(std::make_unique<DialogSettings>(model.settingsPath())),
      m_pages(model.pages()) {
    setObjectName(QStringLiteral("ExceptionDialog"));
    setWindowTitle(qText(model, 3));
    setTopMost(model.dialogFlag(dialogflag::TopMost));
    setAutoCloseSeconds(model.options().DialogTimeout());

    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* picture = new QLabel;
    picture->setPixmap(errorPicture());
    picture->setAlignment(Qt::AlignTop);
    top->addWidget(picture, 0, Qt::AlignTop);
    m_message = new QLabel;
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    top->addWidget(m_message, 1);
    root->addLayout(top);

    m_tabs = new QTabWidget;
    for (DetailPage page : m_pages) {
        // Each tab holds only an empty widget with a layout; showPage adds the page content into
        // it.
        auto* holder = new QWidget;
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(4, 4, 4, 4);
        m_tabs->addTab(holder, QString::fromStdString(model.pageTabText(page)));
    }
    root->addWidget(m_tabs, 1);

    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    root->addWidget(line);

    // Two rows of boxes: send and copy, then screenshot and the support link.
    auto* boxes = new QGridLayout;
    m_sendBox = new QCheckBox(qText(model, 22));
    m_sendBox->setVisible(model.sendOffered());
    m_sendBox->setChecked(model.dialogFlag(dialogflag::SendTicked));
    m_screenshotBox = new QCheckBox(qText(model, 23));
    m_screenshotBox->setVisible(model.screenshotOffered());
    m_screenshotBox->setChecked(model.dialogFlag(dialogflag::ScreenshotTicked));
    // The screenshot box can be used only while send is ticked; the connection below keeps it in
    // step.
    m_screenshotBox->setEnabled(m_sendBox->isChecked());
    m_copyBox = new QCheckBox(qText(model, 24));
    // Right-to-left puts the box after its text, matching its right-aligned cell.
    m_copyBox->setLayoutDirection(Qt::RightToLeft);
    m_copyBox->setVisible(model.copyOffered());
    m_copyBox->setChecked(false);
    m_supportLink = new QLabel;
    const QString url = QString::fromStdString(model.supportUrl());
    m_supportLink->setVisible(!url.isEmpty());
    m_supportLink->setTextFormat(Qt::RichText);
    // The href is a placeholder: the handler ignores the link and opens the model's support URL,
    // which the tooltip shows. The link text is HTML-escaped.
    m_supportLink->setText(QStringLiteral("<a href=\"#\" style=\"color:#000080;\">%1</a>")
                               .arg(qText(model, 25).toHtmlEscaped()));
    m_supportLink->setCursor(Qt::PointingHandCursor);
    m_supportLink->setToolTip(url);
    connect(m_supportLink, &QLabel::linkActivated, this, [this] { supportClicked(); });
    boxes->addWidget(m_sendBox, 0, 0);
    boxes->addWidget(m_copyBox, 0, 1, Qt::AlignRight);
    boxes->addWidget(m_screenshotBox, 1, 0);
    boxes->addWidget(m_supportLink, 1, 1, Qt::AlignRight);
    boxes->setVerticalSpacing(2);
    root->addLayout(boxes);
    connect(m_sendBox, &QCheckBox::toggled, m_screenshotBox, &QWidget::setEnabled);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_okButton = new QPushButton(qText(model, 17));
    m_okButton->setDefault(true);
    m_terminateButton = new QPushButton(QString::fromStdString(model.terminateButtonText()));
    m_terminateButton->setVisible(model.terminateOffered());
    m_detailsButton = new QPushButton;
    m_detailsButton->setAutoDefault(false);
    m_helpButton = new QPushButton(qText(model, 21));
    m_helpButton->setVisible(model.dialogFlag(dialogflag::ShowHelp));
    m_helpButton->setAutoDefault(false);
    // Every button, hidden ones included, gets a minimum width of 75 or its size hint if larger.
    for (QPushButton* b : {m_okButton, m_terminateButton, m_detailsButton, m_helpButton}) {
        b->setMinimumWidth(std::max(75, b->sizeHint().width()));
        buttons->addWidget(b);
    }
    root->addLayout(buttons);

    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_terminateButton, &QPushButton::clicked, this, [this] {
        m_model.requestTerminate();
        accept();
    });
    connect(m_detailsButton, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
    connect(m_helpButton, &QPushButton::clicked, this, [this] { helpClicked(); });
    // While collapsed, a tab change only moves the index; the page is built when the dialog
    // expands.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_expanded) {
            showPage(index);
        }
    });

    // The current tab is set before the layout, so layOutExpanded's showPage builds the initial
    // page.
    m_tabs->setCurrentIndex(model.initialPage());
    m_expanded = openedFromLink || model.dialogFlag(dialogflag::OpenExpanded);
    if (m_expanded) {
        layOutExpanded();
    } else {
        layOutCollapsed();
    }
}

ExceptionDialog::~ExceptionDialog() = default;

void ExceptionDialog::setExpanded(bool expanded) {
    if (expanded == m_expanded) {
        return;
    }
    // The order matters: geometry is saved while m_expanded is still true, since
    // saveGeometryIfExpanded checks it. Then the page is closed, saving its widths, and maximizing
    // is undone so the collapsed fixed size applies.
    if (m_expanded) {
        saveGeometryIfExpanded();
        closePage();
        setWindowState(windowState() & ~Qt::WindowMaximized);
    }
    m_expanded = expanded;
    if (m_expanded) {
        layOutExpanded();
    } else {
        layOutCollapsed();
    }
}

void ExceptionDialog::layOutCollapsed() {
    m_detailsButton->setText(qText(m_model, 20) + QStringLiteral(" >>"));
    const QString message = QString::fromStdString(m_model.details().exceptionMessage);
    m_message->setText(message);
    m_tabs->hide();
    int longest = 0;
    // The width follows the widest message line. For example, a 500-pixel line with margins of 9
    // each, the 32-pixel picture and 6 of spacing gives 500 + 16 + 56 = 572. With a 10-pixel frame
    // it is clamped into 340 to 630, so the outer width stays within 640.
    for (const QString& line : message.split(QLatin1Char('\n'))) {
        longest = std::max(longest, m_message->fontMetrics().horizontalAdvance(line));
    }
    // the picture beside the message, the margins and the spacing between them
    const QMargins margins = layout()->contentsMargins();
    const int chrome = margins.left() + margins.right() + errorPicture().width() + 6;
    const int frame = frameGeometry().width() - geometry().width();
    const int w = std::clamp(longest + 16 + chrome, kCollapsedMinWidth, kCollapsedMaxWidth - frame);
    // The previous fixed size is lifted before the layout is measured, or it would constrain the
    // result.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    layout()->activate();
    // The word-wrapped label needs the height for the chosen width, but never less than the
    // layout's minimum height.
    const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : sizeHint().height();
    setFixedSize(w, std::max(h, layout()->totalMinimumSize().height()));
    setPlacement(Placement::Centred);
}

void ExceptionDialog::layOutExpanded() {
    m_detailsButton->setText(QStringLiteral("<< ") + qText(m_model, 20));
    m_message->setText(qText(m_model, 4));
    m_tabs->show();
    setMinimumSize(kExpandedMinWidth, kExpandedMinHeight);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    showPage(m_tabs->currentIndex());

    const DialogSettings::Geometry saved = m_settings->geometry();
    const QRect area = workArea();
    // The saved size is clamped to the minimum and the work area. max keeps the upper bound at
    // least the minimum on a small screen; for example, 2000 x 100 on a 1600 x 900 area gives 1600
    // x 320.
    const QSize size(
        std::clamp(saved.width, kExpandedMinWidth, std::max(kExpandedMinWidth, area.width())),
        std::clamp(saved.height, kExpandedMinHeight, std::max(kExpandedMinHeight, area.height())));
    resize(size);
    // A place saved on a screen that is no longer there, or partly off the work area,
    // gives a centred dialog.
    if (saved.left && saved.top && area.contains(QRect(QPoint(*saved.left, *saved.top), size))) {
        move(*saved.left, *saved.top);
        setPlacement(Placement::Kept);
    } else {
        setPlacement(Placement::Centred);
    }
    if (saved.showState == DialogSettings::kShowMaximized) {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

void ExceptionDialog::saveGeometryIfExpanded() {
    if (!m_expanded) {
        return;
    }
    DialogSettings::Geometry g;
    const bool maximized = windowState().testFlag(Qt::WindowMaximized);
    // When maximized, the normal geometry is stored, so the restored size and place are kept
    // rather than the screen's. Otherwise the geometry's size and pos() are used.
    const QRect normal = maximized ? normalGeometry() : geometry();
    const QPoint place = maximized ? normal.topLeft() : pos();
    g.width = normal.width();
    g.height = normal.height();
    g.left = place.x();
    g.top = place.y();
    g.showState = maximized ? DialogSettings::kShowMaximized : DialogSettings::kShowNormal;
    m_settings->setGeometry(g);
}

int ExceptionDialog::currentPage() const {
    return m_tabs->currentIndex();
}

void ExceptionDialog::setCurrentPage(int index) {
    m_tabs->setCurrentIndex(index);
}

DetailListView* ExceptionDialog::currentList() const {
    return m_list;
}

void ExceptionDialog::closePage() {
    if (m_list) {
        // The widths are stored under the page being closed, before its list is deleted.
        m_settings->setColumnWidths(m_pageKind, m_list->columnWidths());
    }
    // Deleting the page also deletes the list and title, which its layout made its children. The
    // pointers are cleared so later calls find no page.
    delete m_page;
    m_page = nullptr;
    m_list = nullptr;
}

void ExceptionDialog::showPage(int index) {
    closePage();
    // The previous page is always closed first. An index out of range, such as -1 with no tabs,
    // leaves no page.
    if (index < 0 || index >= int(m_pages.size())) {
        return;
    }
    m_pageKind = m_pages[std::size_t(index)];
    QWidget* holder = m_tabs->widget(index);
    m_page = new QWidget(holder);
    auto* layout = new QVBoxLayout(m_page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QString::fromStdString(m_model.pageTitle(m_pageKind)));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    switch (m_pageKind) {
    case DetailPage::CallStack:
    case DetailPage::Modules:
    case DetailPage::Processes: {
        m_list = new DetailListView;
        QStringList heads;
        for (const std::string& head : m_model.columnHeads(m_pageKind)) {
            heads << QString::fromStdString(head);
        }
        // setColumns resets the model, so the items are filled and reloaded after it, and the
        // saved widths are applied last, once the columns exist.
        m_list->setColumns(heads, columnAlignments(m_pageKind));
        m_model.fillList(m_pageKind, m_list->items());
        m_list->reload();
        m_list->setColumnWidths(m_settings->columnWidths(m_pageKind));
        layout->addWidget(m_list, 1);
        break;
    }
    default: {
        // The report texts coloured as the report library colours them, in the fixed-pitch font.
        auto* text = new QTextEdit;
        text->setReadOnly(true);
        text->setLineWrapMode(QTextEdit::NoWrap);
        text->document()->setDefaultFont(fixedPitchFont());
        text->document()->setDefaultStyleSheet(
            QStringLiteral("pre { font-family: \"%1\"; }").arg(fixedPitchFont().family()));
        QPalette palette = text->palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        text->setPalette(palette);
        const ReportDetails& d = m_model.details();
        // General colours reportText and Assembler colours assemblerText; any other non-list page
        // gets cpuText.
        const std::vector<RichLine> lines =
            m_pageKind == DetailPage::General     ? colourGeneralText(d.reportText)
            : m_pageKind == DetailPage::Assembler ? colourCpuText(d.assemblerText)
                                                  : colourCpuText(d.cpuText);
        text->setHtml(QString::fromStdString(richTextToHtml(lines)));
        layout->addWidget(text, 1);
        break;
    }
    }
    holder->layout()->addWidget(m_page);
}

void ExceptionDialog::helpClicked() {
    // The dialog closes only when there are events and the custom button handler returns true.
    if (m_model.events() && m_model.events()->customButtonClick()) {
        accept();
    }
}

void ExceptionDialog::supportClicked() {
    // The browser must be able to come to the front.
    setTopMost(false);
    openSupportAddress(QString::fromStdString(m_model.supportUrl()));
}

void ExceptionDialog::reject() {
    // The model is told of the cancel before the dialog closes.
    m_model.cancel();
    TrapDialog::reject();
}

void ExceptionDialog::finish(int result) {
    (void)result;
    // Geometry and column widths are saved before the choices. The screenshot counts only when it
    // is both ticked and enabled, that is, when send is ticked too.
    saveGeometryIfExpanded();
    closePage();
    m_model.storeDetailedChoices(m_sendBox->isChecked(),
                                 m_screenshotBox->isChecked() && m_screenshotBox->isEnabled(),
                                 m_copyBox->isChecked());
    m_settings->save();
}

} // namespace hj::reports::ui
