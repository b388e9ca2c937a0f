#pragma once

#include "net/HttpClient.h"
#include "update/DownloadCheck.h"
#include "update/UpdateInfo.h"
#include "update/UpdateSettings.h"
#include "update/UpgraderLaunch.h"

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace hj::update {
class HttpGet;
}

namespace hj::update::ui {

// Starts the upgrader for the program file (tests put a recorder here).
using UpgraderStarter = std::function<UpgraderStart(const QString& upgraderFile, const QString& programFile)>;

// Everything one update needs: what runs, where the new file comes from, how it is checked.
struct UpdateJob {
    QString programFile;  // the running program
    QString upgraderFile; // the Upgrader beside it
    UpdateSettings settings;
    UpdateInfo info;
    Ed25519PublicKey key{};
    std::string runningVersion; // the signed version must be newer
    int connectTimeoutSeconds = 15;
    int stallSeconds = 30;
    UpgraderStarter startUpgrader;
};

// The update window (TFormUpgrader, "软件升级"): downloads the new program file to
// "<program>.new" with progress, checks its digest and signature, and starts the
// upgrader. A file that fails any check is deleted and never started.
class UpdateWindow : public QDialog {
    Q_OBJECT
public:
    explicit UpdateWindow(UpdateJob job, QWidget* parent = nullptr);
    ~UpdateWindow() override;

    // Deletes a leftover "<program>.new" and sets up the download.
    void FormCreate();
    void HTTPGet1Progress(qint64 total, qint64 read);
    void HTTPGet1DoneFile(const QString& fileName, qint64 fileSize);
    void HTTPGet1Error(hj::net::HttpStatus status, const QString& message);
    // Ends the download (the partial file is deleted) and closes the window.
    void BtnCancelClick();
    // Starts the upgrader; false (with a message, the program going on) when it cannot.
    bool RunUpgrader();

    QString newFile() const;
    bool upgraderStarted() const { return m_started; }

    QProgressBar* pbUpgrader;
    QLabel* lblTSize;
    QLabel* LblTSizeValue;
    QLabel* lblReaded;
    QPushButton* BtnCancel;
    hj::update::HttpGet* HTTPGet1;

protected:
    // FormShow: the download starts when the window is first shown.
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void closeWith(int result);

    UpdateJob m_job;
    bool m_shown = false;
    bool m_started = false;
};

// Shows the update window modally. True when the upgrader runs and the program is to end.
bool ShowUpgrader(const UpdateJob& job, QWidget* parent = nullptr);

} // namespace hj::update::ui
