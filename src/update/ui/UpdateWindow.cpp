/*
 * Shows the download dialog and drives one download of the new program from first show to close.
 * The constructor builds the widgets and wires the HttpGet signals, FormCreate prepares the
 * request, and the first showEvent starts it. A finished file is checked against the job's info,
 * key and version, made executable and handed to RunUpgrader. Errors and cancelling close the
 * dialog as rejected, and upgraderStarted tells ShowUpgrader whether the program should end.
 */
#include "update/ui/UpdateWindow.h"

#include "platform/ui/MessageBox.h"
#include "update/HttpGet.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace hj::update::ui {

using hj::platform::ui::MsgIcon;
using hj::platform::ui::showMessage;

namespace {
const QString kSiteTrouble = QStringLiteral("升级网站暂时不能访问或者下载数据时发生错误");

// Integer division rounds down: 1536 bytes shows as "1KByte" and anything under 1024 as "0KByte".
QString kbytes(qint64 bytes) {
    return QString::number(bytes / 1024) + QStringLiteral("KByte");
}
} // namespace

UpdateWindow::UpdateWindow(UpdateJob job, QWidget* parent) : QDialog(parent), m_job(std::move(job)) {
    setObjectName(QStringLiteral("UpdateWindow"));
    pbUpgrader = new QProgressBar(this);
    pbUpgrader->setObjectName(QStringLiteral("pbUpgrader"));
    pbUpgrader->setRange(0, 100);
    pbUpgrader->setValue(0);
    lblTSize = new QLabel(QStringLiteral("文件大小："), this);
    LblTSizeValue = new QLabel(this);
    LblTSizeValue->setObjectName(QStringLiteral("LblTSizeValue"));
    auto* readCaption = new QLabel(QStringLiteral("已经下载："), this);
    lblReaded = new QLabel(this);
    lblReaded->setObjectName(QStringLiteral("lblReaded"));
    BtnCancel = new QPushButton(QStringLiteral("取消"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    HTTPGet1 = new HttpGet(this);

    auto* sizes = new QGridLayout;
    sizes->addWidget(lblTSize, 0, 0);
    sizes->addWidget(LblTSizeValue, 0, 1);
    sizes->addWidget(readCaption, 1, 0);
    sizes->addWidget(lblReaded, 1, 1);
    sizes->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("正在下载新版本，请稍候……"), this));
    layout->addWidget(pbUpgrader);
    layout->addLayout(sizes);
    layout->addLayout(buttons);
    setMinimumWidth(380);

    connect(BtnCancel, &QPushButton::clicked, this, &UpdateWindow::BtnCancelClick);
    connect(HTTPGet1, &HttpGet::OnProgress, this, &UpdateWindow::HTTPGet1Progress);
    connect(HTTPGet1, &HttpGet::OnDoneFile, this, &UpdateWindow::HTTPGet1DoneFile);
    connect(HTTPGet1, &HttpGet::OnError, this, &UpdateWindow::HTTPGet1Error);
    FormCreate();
}

UpdateWindow::~UpdateWindow() = default;

QString UpdateWindow::newFile() const {
    return m_job.programFile + QStringLiteral(".new");
}

void UpdateWindow::FormCreate() {
    // A download left by an earlier, interrupted update is never used.
    QFile::remove(newFile());
    setWindowTitle(QStringLiteral("软件升级"));
    // A single border: no system menu, no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    HTTPGet1->URL = m_job.settings.programUrl();
    HTTPGet1->Agent = QString::fromLatin1(kUpdateAgent);
    HTTPGet1->BinaryData = true;
    HTTPGet1->FileName = newFile();
    HTTPGet1->UseCache = false;
    HTTPGet1->caFile = m_job.settings.caFile;
    HTTPGet1->allowPlainHttp = m_job.settings.allowPlainHttp;
    HTTPGet1->maxBytes = kMaxProgramBytes;
    HTTPGet1->connectTimeoutSeconds = m_job.connectTimeoutSeconds;
    HTTPGet1->stallSeconds = m_job.stallSeconds;
}

void UpdateWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // showEvent fires again whenever the dialog is shown again, and m_shown keeps the download to
    // a single start.
    if (!m_shown) {
        m_shown = true;
        HTTPGet1->StartGet();
    }
}

void UpdateWindow::HTTPGet1Progress(qint64 total, qint64 read) {
    // Once the total is known, the bar's maximum becomes the byte count, so setValue(read) shows
    // the share read. Until then the 0..100 range set in the constructor stays.
    if (total > 0 && pbUpgrader->maximum() != int(total)) {
        pbUpgrader->setMaximum(int(total));
    }
    // The size label is filled once, from the first report with a non-negative total.
    if (LblTSizeValue->text().isEmpty() && total >= 0) {
        LblTSizeValue->setText(kbytes(total));
    }
    lblReaded->setText(kbytes(read));
    pbUpgrader->setValue(int(read));
}

void UpdateWindow::HTTPGet1DoneFile(const QString& fileName, qint64) {
    const DownloadCheck check =
        checkDownload(QFile::encodeName(fileName).toStdString(), m_job.info, m_job.key, m_job.runningVersion);
    if (!check.ok) {
        // The failed file is deleted before the message appears, so it is never left as
        // "<program>.new".
        QFile::remove(fileName);
        showMessage(kSiteTrouble + QStringLiteral("\n（") + QString::fromStdString(check.error) +
                        QStringLiteral("，已经删除）"),
                    MsgIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton, this);
        closeWith(Rejected);
        return;
    }
    // Gives the file mode 0755: owner read, write and execute, and group and others read and
    // execute.
    QFile::setPermissions(fileName, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                        QFile::ExeOther);
    closeWith(RunUpgrader() ? Accepted : Rejected);
}

void UpdateWindow::HTTPGet1Error(hj::net::HttpStatus, const QString& message) {
    showMessage(QStringLiteral("下载文件过程中发生错误。\n（") + message + QStringLiteral("）"),
                MsgIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton, this);
    closeWith(Rejected);
}

void UpdateWindow::BtnCancelClick() {
    // Nothing of this download may reach the window any more; the worker deletes its file.
    HTTPGet1->disconnect(this);
    HTTPGet1->Abort();
    closeWith(Rejected);
}

// Escape goes through reject, so it aborts the download just as the Cancel button does.
void UpdateWindow::reject() {
    BtnCancelClick();
}

bool UpdateWindow::RunUpgrader() {
    const UpgraderStart started = m_job.startUpgrader(m_job.upgraderFile, m_job.programFile);
    if (!started.ok) {
        // The download is removed when the upgrader cannot start, so no "<program>.new" is left
        // beside the program.
        QFile::remove(newFile());
        showMessage(QStringLiteral("升级没有完成：") + started.error +
                        QStringLiteral("。\n程序继续运行，没有升级。"),
                    MsgIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton, this);
        return false;
    }
    m_started = true;
    return true;
}

void UpdateWindow::closeWith(int result) {
    QDialog::done(result);
}

bool ShowUpgrader(const UpdateJob& job, QWidget* parent) {
    // The window lives on the stack. exec blocks until closeWith, and the flag is read before the
    // window is destroyed.
    UpdateWindow window(job, parent);
    window.exec();
    return window.upgraderStarted();
}

} // namespace hj::update::ui
