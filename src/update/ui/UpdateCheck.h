#pragma once

#include "update/ui/UpdateWindow.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

class QWidget;

namespace hj::update::ui {

// What the update check is given by the program.
struct UpdateEnvironment {
    QString programFile;  // the running program
    QString upgraderFile; // the Upgrader beside it
    QString iniPath;      // Brevanta.ini, which holds the update address
    std::string runningVersion;
    std::string publicKeyHex; // the key built into the program; empty: 升级公钥 of the settings
    int connectTimeoutSeconds = 15;
    int stallSeconds = 30;
    UpgraderStarter startUpgrader;    // default: the real upgrader, waiting for this process
    std::function<void()> endProgram; // default: leave the event loop
};

// The online update check (TForm1.CheckForUpdate and TForm1.UpdateInfoDone): fetches
// the information file on a worker thread, compares it with the running program, offers
// a newer version and runs the update window. finished() comes once per started check,
// whatever its outcome, so that the caller can allow the next one.
class UpdateCheck : public QObject {
    Q_OBJECT
public:
    UpdateCheck(UpdateEnvironment environment, QWidget* window);
    ~UpdateCheck() override;

    // Does nothing while a check runs.
    void CheckForUpdate();
    bool isRunning() const { return m_running; }

signals:
    void finished();

private:
    void UpdateInfoDone(const QByteArray& reply);
    void InfoFailed(hj::net::HttpStatus status, const QString& message);
    void finish();

    UpdateEnvironment m_env;
    QPointer<QWidget> m_window;
    UpdateSettings m_settings;
    Ed25519PublicKey m_key{};
    hj::update::HttpGet* m_http = nullptr;
    bool m_running = false;
};

} // namespace hj::update::ui
