/*
 * Runs one online update check, from the user's request to either a message or a started upgrade.
 * CheckForUpdate reads the settings, checks the address, key, scheme and folder permissions, then
 * sets up the HttpGet for the information file and returns. The reply arrives later in
 * UpdateInfoDone or InfoFailed. UpdateInfoDone hashes the running program, lets decideUpdate
 * compare, asks the user and passes an UpdateJob to the update window. The paths shown end in
 * finish, which clears m_running and emits finished.
 */
#include "update/ui/UpdateCheck.h"

#include "digest/Md5.h"
#include "platform/ui/MessageBox.h"
#include "update/HttpGet.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace hj::update::ui {

using hj::net::HttpStatus;
using hj::platform::ui::MsgIcon;

namespace {
const QString kNoInfo = QStringLiteral("未能取得升级文件信息!");
const QString kSiteTrouble = QStringLiteral("升级网站暂时不能访问或者下载数据时发生错误");

// Puts the detail in parentheses on a line of its own, or returns the text unchanged when there is
// no detail.
QString withDetail(const QString& text, const QString& detail) {
    return detail.isEmpty() ? text : text + QStringLiteral("\n（") + detail + QStringLiteral("）");
}

// What the clerk has to write into the settings, line by line as it goes into the file.
// The lines are short enough that the message box never breaks one inside a word.
QString missingSettings(bool address, bool key) {
    const QString what = address && key ? QStringLiteral("升级网址和升级公钥")
                         : address      ? QStringLiteral("升级网址")
                                        : QStringLiteral("升级公钥");
    QString text = QStringLiteral("没有设置%1，不能在线升级。\n\n"
                                  "请在程序文件夹里 Brevanta.ini 的\n"
                                  "[升级] 节中写上：\n")
                       .arg(what);
    if (address) {
        text += QStringLiteral("升级网址=升级网站的地址\n");
    }
    if (key) {
        text += QStringLiteral("升级公钥=升级签名的公钥\n");
    }
    text += address && key ? QStringLiteral("\n这两项都由发布新版本的单位提供。")
                           : QStringLiteral("\n这一项由发布新版本的单位提供。");
    if (key) {
        text += QStringLiteral("\n公钥是64个十六进制字符（0-9、a-f）。");
    }
    return text;
}
} // namespace

UpdateCheck::UpdateCheck(UpdateEnvironment environment, QWidget* window)
    : QObject(window), m_env(std::move(environment)), m_window(window) {
    // Defaults are filled in only where the caller left a function empty, so tests can supply
    // recorders. getpid names this process as the one the upgrader waits for.
    if (!m_env.startUpgrader) {
        m_env.startUpgrader = [](const QString& upgrader, const QString& program) {
            return startUpgrader(upgrader, program, ::getpid());
        };
    }
    if (!m_env.endProgram) {
        m_env.endProgram = [] { QCoreApplication::quit(); };
    }
    // One HttpGet, owned by this object, serves every check. Its signals are connected once here,
    // so each StartGet answers through UpdateInfoDone or InfoFailed.
    m_http = new HttpGet(this);
    connect(m_http, &HttpGet::OnDoneString, this, &UpdateCheck::UpdateInfoDone);
    connect(m_http, &HttpGet::OnError, this, &UpdateCheck::InfoFailed);
}

UpdateCheck::~UpdateCheck() = default;

void UpdateCheck::CheckForUpdate() {
    // A second request while a reply is pending is ignored and emits no finished of its own.
    if (m_running) {
        return;
    }
    m_running = true;
    // Each refusal shows a warning and goes through finish, so the caller's finished handler still
    // runs.
    const auto refuse = [this](const QString& text) {
        hj::platform::ui::showMessage(text, MsgIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton,
                                      m_window);
        finish();
    };
    m_settings = UpdateSettings::read(m_env.iniPath);
    const QString keyHex = m_settings.signingKeyHex(m_env.publicKeyHex);
    if (m_settings.address.isEmpty() || keyHex.isEmpty()) {
        return refuse(missingSettings(m_settings.address.isEmpty(), keyHex.isEmpty()));
    }
    // The key is parsed before any request, so a malformed key is reported without contacting the
    // site.
    const auto key = parsePublicKey(keyHex.toStdString());
    if (!key) {
        return refuse(QStringLiteral("升级公钥写得不对，不能在线升级。\n\n"
                                     "Brevanta.ini 的 [升级] 节中的升级公钥\n"
                                     "应当是64个十六进制字符（0-9、a-f），\n"
                                     "请照发布新版本的单位提供的公钥改正。"));
    }
    m_key = *key;
    // The scheme and then the folder's write access are checked before the request, so no
    // information is fetched for an update that could not be put in place.
    if (!hj::net::httpSchemeAllowed(m_settings.address.toStdString(), m_settings.allowPlainHttp)) {
        return refuse(QStringLiteral("升级网址必须以 https:// 开头：%1").arg(m_settings.address));
    }
    if (!canReplaceProgram(m_env.programFile)) {
        return refuse(QStringLiteral("程序所在的文件夹 %1 不能写入，程序不能自己升级。\n"
                                     "由软件包安装的程序（例如安装在 /usr 下）请用系统的软件包管理器升级。")
                          .arg(QDir::toNativeSeparators(QFileInfo(m_env.programFile).absolutePath())));
    }

    m_http->URL = m_settings.infoUrl();
    m_http->Agent = QString::fromLatin1(kUpdateAgent);
    m_http->AcceptTypes = QStringLiteral("*/*");
    m_http->BinaryData = false;
    m_http->UseCache = false;
    m_http->caFile = m_settings.caFile;
    m_http->allowPlainHttp = m_settings.allowPlainHttp;
    // A reply larger than kMaxInfoBytes comes back as TooLarge. InfoFailed shows the limit in KB,
    // e.g. a limit of 65536 would read 64 KB.
    m_http->maxBytes = qint64(kMaxInfoBytes);
    m_http->connectTimeoutSeconds = m_env.connectTimeoutSeconds;
    m_http->stallSeconds = m_env.stallSeconds;
    m_http->StartGet();
}

void UpdateCheck::InfoFailed(HttpStatus status, const QString& message) {
    if (status == HttpStatus::TooLarge) {
        hj::platform::ui::showMessage(
            withDetail(kNoInfo, QStringLiteral("升级信息超过 %1 KB").arg(kMaxInfoBytes / 1024)),
            MsgIcon::Information, QMessageBox::Ok, QMessageBox::NoButton, m_window);
    } else {
        hj::platform::ui::showMessage(withDetail(kSiteTrouble, message), MsgIcon::Warning, QMessageBox::Ok,
                                      QMessageBox::NoButton, m_window);
    }
    finish();
}

void UpdateCheck::UpdateInfoDone(const QByteArray& reply) {
    using hj::platform::ui::showMessage;
    hj::digest::Md5Digest digest{};
    std::string error;
    // decideUpdate compares the running program's MD5 with the information file, so an unreadable
    // program ends the check.
    if (!hj::digest::md5OfFile(QFile::encodeName(m_env.programFile).toStdString(), digest, &error)) {
        showMessage(
            withDetail(QStringLiteral("无法读取程序文件，不能检查新版本。"), QString::fromStdString(error)),
            MsgIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton, m_window);
        return finish();
    }
    const UpdateDecision decision =
        decideUpdate(std::string_view(reply.constData(), std::size_t(reply.size())),
                     hj::digest::digestToHex(digest), m_env.runningVersion);
    // Only Offer falls through, and decision.info is dereferenced below only in that case.
    switch (decision.verdict) {
    case UpdateVerdict::NoInfo:
        showMessage(withDetail(kNoInfo, QString::fromStdString(decision.detail)), MsgIcon::Information,
                    QMessageBox::Ok, QMessageBox::NoButton, m_window);
        return finish();
    case UpdateVerdict::NotNewer:
        showMessage(QStringLiteral("没有发现新版本!"), MsgIcon::Information, QMessageBox::Ok,
                    QMessageBox::NoButton, m_window);
        return finish();
    case UpdateVerdict::Offer:
        break;
    }
    const QString question = QStringLiteral("发现新版本，是否需要升级？\n新版本 %1，现在的版本 %2。")
                                 .arg(QString::fromStdString(decision.info->version.text()),
                                      QString::fromStdString(m_env.runningVersion));
    if (showMessage(question, MsgIcon::Question, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok,
                    m_window) != QMessageBox::Ok) {
        return finish();
    }
    // The job takes this check's settings and parsed key, so the update window does not read the
    // settings file again.
    UpdateJob job;
    job.programFile = m_env.programFile;
    job.upgraderFile = m_env.upgraderFile;
    job.settings = m_settings;
    job.info = *decision.info;
    job.key = m_key;
    job.runningVersion = m_env.runningVersion;
    job.connectTimeoutSeconds = m_env.connectTimeoutSeconds;
    job.stallSeconds = m_env.stallSeconds;
    job.startUpgrader = m_env.startUpgrader;
    const bool upgrading = ShowUpgrader(job, m_window);
    // finish runs before endProgram, so finished is emitted while the event loop still runs.
    finish();
    if (upgrading) {
        m_env.endProgram();
    }
}

void UpdateCheck::finish() {
    m_running = false;
    emit finished();
}

} // namespace hj::update::ui
