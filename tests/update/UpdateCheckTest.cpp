// The update check and the update window against a loopback HTTPS server: what the
// user is told, and whether the upgrader would start.
#include "update/ui/UpdateCheck.h"
#include "platform/IniFile.h"
#include "support/MessageAnswers.h"
#include "update/HttpGet.h"
#include "update/UpdateTestSupport.h"
#include "update/ui/UpdateWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using hj::test::Messages;
using hj::test::readAll;
using hj::test::UpdateServer;
using hj::update::UpgraderStart;
using hj::update::ui::UpdateCheck;
using hj::update::ui::UpdateEnvironment;

// Expected message openings; cases compare them with startsWith, so details appended after a
// newline may vary.
const QString kQuestion = QStringLiteral("发现新版本，是否需要升级？");
const QString kNoInfo = QStringLiteral("未能取得升级文件信息!");
const QString kNotNewer = QStringLiteral("没有发现新版本!");
const QString kSiteTrouble = QStringLiteral("升级网站暂时不能访问或者下载数据时发生错误");
const QString kDownloadError = QStringLiteral("下载文件过程中发生错误。");

// The server, the key directory and both keys live for the whole suite and are deleted in reverse
// order of creation; each test builds its own program folder inside m_dir.
class UpdateCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new UpdateServer;
        keys = new hj::test::ScratchDir;
        key = new hj::test::SigningKey(keys->file("key.pem"));
        otherKey = new hj::test::SigningKey(keys->file("other.pem"));
    }
    static void TearDownTestSuite() {
        delete otherKey;
        delete key;
        delete keys;
        delete server;
    }

    // Lays out an install: a 40 KiB running program with its settings and upgrader paths beside
    // it, and a separate 200 KiB fresh build for the server to offer.
    void SetUp() override {
        ASSERT_TRUE(server->started());
        const QString root = QString::fromStdString(m_dir.path().string());
        folder = root + QStringLiteral("/prog");
        QDir().mkpath(folder);
        program = folder + QStringLiteral("/Brevanta");
        running = hj::test::someBytes(40 * 1024, 10);
        hj::test::writeAll(program, running);
        fresh = root + QStringLiteral("/fresh.exe");
        freshBytes = hj::test::someBytes(200 * 1024, 11);
        hj::test::writeAll(fresh, freshBytes);
        env.programFile = program;
        env.upgraderFile = folder + QStringLiteral("/Upgrader");
        env.iniPath = folder + QStringLiteral("/Brevanta.ini");
        env.runningVersion = "1.0.0.0";
        env.publicKeyHex = key->publicHex();
        env.stallSeconds = 1;
        // Starting the upgrader and ending the program are replaced by recorders, so no process
        // starts and the test can count starts and ends.
        env.startUpgrader = [this](const QString& upgrader, const QString& target) {
            starts.append({upgrader, target});
            UpgraderStart s;
            s.ok = true;
            return s;
        };
        env.endProgram = [this] { ++ends; };
    }

    // Writes the update address, the test authority's certificate file and the plain-HTTP flag to
    // the program's settings and saves them; the certificate entry lets the real check trust the
    // loopback server.
    void setAddress(const QString& address, bool allowPlainHttp = false) {
        hj::platform::IniFile ini(env.iniPath);
        ini.writeString(QStringLiteral("升级"), QStringLiteral("升级网址"), address);
        ini.writeString(QStringLiteral("升级"), QStringLiteral("升级根证书"), server->caFile());
        ini.writeBool(QStringLiteral("升级"), QStringLiteral("允许明文HTTP"), allowPlainHttp);
        ASSERT_TRUE(ini.save());
    }
    void setSettingsKey(const QString& hex) {
        hj::platform::IniFile ini(env.iniPath);
        ini.writeString(QStringLiteral("升级"), QStringLiteral("升级公钥"), hex);
        ASSERT_TRUE(ini.save());
    }

    // Publishes `info` and `exe` under a folder of their own and points the program there.
    void serve(const QString& modes, const QByteArray& info, const QString& exe) {
        // Each call uses a new folder, c1, c2 and so on, so a case never sees files published for
        // an earlier one.
        const QString name = QStringLiteral("c%1").arg(++m_cases);
        hj::test::publish(server->wwwRoot(), name, info, exe);
        setAddress(server->address(modes, name));
    }

    // Runs one check to its end; the messages seen.
    QStringList check(QMessageBox::StandardButton answer = QMessageBox::Ok) {
        // Every message box shown during the check is answered with answer, and its text is
        // recorded.
        Messages messages{answer};
        UpdateCheck updates(env, nullptr);
        QSignalSpy finished(&updates, &UpdateCheck::finished);
        updates.CheckForUpdate();
        // Refusals before any request can emit finished inside CheckForUpdate itself, so the count
        // is tested before waiting.
        EXPECT_TRUE(finished.count() == 1 || finished.wait(20000));
        EXPECT_FALSE(updates.isRunning());
        return messages.texts();
    }

    // The download path is the program path with .new appended.
    QString newFile() const { return program + QStringLiteral(".new"); }

    // Runs one check and compares what it showed (each the start of a message, in order) and
    // whether the upgrader was started with a download left for it.
    void expectCheck(const QStringList& messages, bool upgrades) {
        // Recorders are reset so that each case is judged on its own.
        starts.clear();
        ends = 0;
        const QStringList seen = check();
        ASSERT_EQ(seen.size(), messages.size()) << seen.join(u'|').toStdString();
        for (int i = 0; i < seen.size(); ++i) {
            EXPECT_TRUE(seen[i].startsWith(messages[i])) << seen[i].toStdString();
        }
        EXPECT_EQ(starts.size(), upgrades ? 1 : 0);
        EXPECT_EQ(ends, upgrades ? 1 : 0);
        // Only a checked download is left for the upgrader.
        EXPECT_EQ(QFile::exists(newFile()), upgrades);
    }

    static inline UpdateServer* server = nullptr;
    static inline hj::test::ScratchDir* keys = nullptr;
    static inline hj::test::SigningKey* key = nullptr;
    static inline hj::test::SigningKey* otherKey = nullptr;
    hj::test::ScratchDir m_dir;
    int m_cases = 0;
    QString folder;
    QString program;
    QByteArray running;
    QString fresh;
    QByteArray freshBytes;
    UpdateEnvironment env;
    QList<QPair<QString, QString>> starts;
    int ends = 0;
};

QByteArray replaced(QByteArray text, const QByteArray& from, const QByteArray& to) {
    return text.replace(from, to);
}

TEST_F(UpdateCheckTest, CaseTable) {
    const QByteArray info = key->infoFor(fresh, QStringLiteral("1.0.0.1"));
    const QByteArray freshMd5 = hj::test::md5Hex(freshBytes).toLatin1();
    const QByteArray runningMd5 = hj::test::md5Hex(running).toLatin1();
    // Cuts the text at VersionSignature=, dropping that key and everything after it.
    QByteArray withoutSignature = info.left(info.indexOf("VersionSignature="));
    // Information as it was made before the version was signed: the file's signature only.
    const auto earlierWay = [](QByteArray text) {
        const qsizetype from = text.indexOf("VersionSignature=");
        // Removes from the key to just past its CRLF: the length is the CRLF position plus 2 minus
        // the start, e.g. a key at 40 with its CRLF at 140 removes 102 bytes.
        return text.remove(from, text.indexOf("\r\n", from) + 2 - from);
    };
    // An older release, genuinely signed, announced as newer by whoever serves it.
    const QByteArray rolledBack =
        replaced(key->infoFor(fresh, QStringLiteral("0.9")), "Version=0.9.0.0", "Version=9.0");
    const QString oldFormat = kNoInfo + QStringLiteral("\n（升级信息是旧的格式，签名里不包括版本号");
    QByteArray tampered = freshBytes;
    // Flipping one bit keeps the size, so only the digest and signature checks can notice.
    tampered[1000] = char(tampered[1000] ^ 0x40);
    const QString tamperedFile = QString::fromStdString(m_dir.file("tampered.exe"));
    hj::test::writeAll(tamperedFile, tampered);
    const QString bigInfo = QString::fromStdString(m_dir.file("big.txt"));
    // 10 MiB, far over the 64 KB limit for announcements.
    hj::test::writeAll(bigInfo, QByteArray(10 * 1024 * 1024, 'M'));

    const struct {
        const char* name;
        QString modes;
        QByteArray info;
        QString exe;
        QStringList messages; // each the start of a message shown, in order
        bool upgrades;
    } cases[] = {
        {"newer", "ok", info, fresh, {kQuestion}, true},
        {"newer, upper-case digest",
         "ok",
         replaced(info, freshMd5, freshMd5.toUpper()),
         fresh,
         {kQuestion},
         true},
        {"equal", "ok", replaced(info, freshMd5, runningMd5), fresh, {kNotNewer}, false},
        {"equal, upper-case digest",
         "ok",
         replaced(info, freshMd5, runningMd5.toUpper()),
         fresh,
         {kNotNewer},
         false},
        {"older", "ok", key->infoFor(fresh, QStringLiteral("0.9")), fresh, {kNotNewer}, false},
        {"same version", "ok", key->infoFor(fresh, QStringLiteral("1.0")), fresh, {kNotNewer}, false},
        {"missing key",
         "ok",
         withoutSignature,
         fresh,
         {kNoInfo + QStringLiteral("\n（升级信息缺少 VersionSignature）")},
         false},
        {"empty", "ok", QByteArray(), fresh, {kNoInfo}, false},
        {"binary", "ok", hj::test::someBytes(2000, 3), fresh, {kNoInfo}, false},
        {"malformed signature", "ok", replaced(info, "Signature=", "Signature=zz"), fresh, {kNoInfo}, false},
        {"malformed version",
         "ok",
         replaced(info, "Version=1.0.0.1", "Version=1.0.0.1b"),
         fresh,
         {kNoInfo},
         false},
        {"404",
         "info-missing",
         info,
         fresh,
         {kSiteTrouble + QStringLiteral("\n（服务器返回错误 404）")},
         false},
        {"stalled", "info-stall", info, fresh, {kSiteTrouble}, false},
        {"closed early", "info-short", info, fresh, {kSiteTrouble}, false},
        {"redirect to http", "tohttp", info, fresh, {kSiteTrouble}, false},
        {"tampered file", "ok", info, tamperedFile, {kQuestion, kSiteTrouble}, false},
        {"bad signature",
         "ok",
         otherKey->infoFor(fresh, QStringLiteral("1.0.0.1")),
         fresh,
         {kQuestion, kSiteTrouble + QStringLiteral("\n（下载的文件签名不对")},
         false},
        {"download 404", "exe-missing", info, fresh, {kQuestion, kDownloadError}, false},
        {"download stalled", "exe-stall", info, fresh, {kQuestion, kDownloadError}, false},
        {"download closed early", "exe-short", info, fresh, {kQuestion, kDownloadError}, false},
        {"download without length", "exe-nolength", info, fresh, {kQuestion, kDownloadError}, false},
        {"download length too large", "exe-longlength", info, fresh, {kQuestion, kDownloadError}, false},
        {"download length too small", "exe-shortlength", info, fresh, {kQuestion, kSiteTrouble}, false},
        {"older release announced as newer",
         "ok",
         rolledBack,
         fresh,
         {kQuestion, kSiteTrouble + QStringLiteral("\n（下载的文件签名不对")},
         false},
        {"signed the earlier way", "ok", earlierWay(info), fresh, {oldFormat}, false},
        {"signed the earlier way, older release announced as newer",
         "ok",
         earlierWay(rolledBack),
         fresh,
         {oldFormat},
         false},
    };
    // On an upgrade the upgrader gets the upgrader path and the program path, and the .new file
    // must hold exactly the fresh bytes with mode 0755; it is removed so the next case starts
    // clean.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.modes, c.info, c.exe);
        expectCheck(c.messages, c.upgrades);
        if (c.upgrades && !starts.isEmpty()) {
            EXPECT_EQ(starts[0], qMakePair(env.upgraderFile, program));
            EXPECT_EQ(readAll(newFile()), freshBytes);
            struct stat st {};
            ::stat(QFile::encodeName(newFile()).constData(), &st);
            EXPECT_EQ(st.st_mode & 0777, 0755u);
            QFile::remove(newFile());
        }
    }
    // Oversized and refused replies.
    serve(QStringLiteral("ok"), readAll(bigInfo), fresh);
    EXPECT_EQ(check(), QStringList{kNoInfo + QStringLiteral("\n（升级信息超过 64 KB）")});
    serve(QStringLiteral("nolength"), readAll(bigInfo), fresh);
    EXPECT_EQ(check(), QStringList{kNoInfo + QStringLiteral("\n（升级信息超过 64 KB）")});
    // No server listens on this port, so the failure reaches the user as site trouble with the
    // connection detail.
    setAddress(QStringLiteral("https://127.0.0.1:%1").arg(hj::test::closedPort()));
    const QStringList refused = check();
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused[0].startsWith(kSiteTrouble + QStringLiteral("\n（网络连接失败")));
    EXPECT_TRUE(starts.isEmpty());
}

// Answering Cancel leaves just the offer shown, with no download and no upgrader start.
TEST_F(UpdateCheckTest, DecliningTheOfferDownloadsNothing) {
    serve(QStringLiteral("ok"), key->infoFor(fresh, QStringLiteral("2.0")), fresh);
    EXPECT_EQ(check(QMessageBox::Cancel).size(), 1);
    EXPECT_FALSE(QFile::exists(newFile()));
    EXPECT_TRUE(starts.isEmpty());
}

// The steps run in order, and each fixes the previous refusal so that the next check reaches the
// next rule: no address, then an http address, then no key, then an unwritable folder.
TEST_F(UpdateCheckTest, RefusesBeforeAnyRequest) {
    const auto first = [this] {
        const QStringList seen = check();
        return seen.isEmpty() ? QString() : seen.front();
    };
    EXPECT_TRUE(first().startsWith(QStringLiteral("没有设置升级网址，不能在线升级。")));

    // A valid https address to the test server, rewritten to http: so only the scheme is wrong.
    setAddress(server->address(QStringLiteral("ok"), QStringLiteral("none"))
                   .replace(QStringLiteral("https:"), QStringLiteral("http:")));
    EXPECT_TRUE(first().startsWith(QStringLiteral("升级网址必须以 https:// 开头")));

    serve(QStringLiteral("ok"), key->infoFor(fresh, QStringLiteral("2.0")), fresh);
    env.publicKeyHex.clear();
    EXPECT_TRUE(first().startsWith(QStringLiteral("没有设置升级公钥，不能在线升级。")));
    env.publicKeyHex = key->publicHex();

    // A packaged install: the program's folder is not the user's to write.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    {
        // The folder is made read-only before this block and restored to 0755 after it, so later
        // steps and the scratch directory can write in it again.
        hj::test::WithoutFileOverrides asUser;
        EXPECT_TRUE(first().contains(QStringLiteral("请用系统的软件包管理器升级")));
    }
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_TRUE(starts.isEmpty());
}

// A failed check leaves nothing that blocks a second check on the same environment; the offer
// names the new and the running version in four-part form.
TEST_F(UpdateCheckTest, AFailedCheckCanBeTriedAgain) {
    setAddress(QStringLiteral("https://127.0.0.1:%1").arg(hj::test::closedPort()));
    EXPECT_TRUE(check().front().startsWith(kSiteTrouble));
    serve(QStringLiteral("ok"), key->infoFor(fresh, QStringLiteral("2.0")), fresh);
    EXPECT_EQ(check(), QStringList{kQuestion + QStringLiteral("\n新版本 2.0.0.0，现在的版本 1.0.0.0。")});
    EXPECT_EQ(starts.size(), 1);
}

TEST_F(UpdateCheckTest, AnAddressWithoutSchemeIsHttps) {
    serve(QStringLiteral("ok"), key->infoFor(fresh, QStringLiteral("2.0")), fresh);
    QString address = hj::update::UpdateSettings::read(env.iniPath).address;
    ASSERT_TRUE(address.startsWith(QStringLiteral("https://")));
    setAddress(address.mid(8) + QLatin1Char('/'));
    EXPECT_EQ(check().size(), 1);
    EXPECT_EQ(starts.size(), 1);
}

// With the real start and no upgrader file, the second message reports the failure, endProgram is
// not called, the download is removed and the running program is left unchanged.
TEST_F(UpdateCheckTest, MissingUpgraderKeepsTheProgramRunning) {
    env.startUpgrader = nullptr; // the real start, with no Upgrader beside the program
    serve(QStringLiteral("ok"), key->infoFor(fresh, QStringLiteral("2.0")), fresh);
    const QStringList seen = check();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen[1].startsWith(QStringLiteral("升级没有完成：找不到升级程序"))) << seen[1].toStdString();
    EXPECT_TRUE(seen[1].endsWith(QStringLiteral("程序继续运行，没有升级。")));
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(QFile::exists(newFile()));
    EXPECT_EQ(readAll(program), running);
}

// A program built without a key (as the README's build command makes it) takes the key
// from 升级公钥 beside the address; a key built in stays the one that counts.
TEST_F(UpdateCheckTest, KeyFromTheSettingsWhenTheBuildHasNone) {
    // The settings key is accepted in either letter case, a 60-character key is refused before any
    // request, and a wrong built-in key is not rescued by a right settings key.
    const QByteArray info = key->infoFor(fresh, QStringLiteral("2.0"));
    const QString signer = QString::fromStdString(key->publicHex());
    const QString other = QString::fromStdString(otherKey->publicHex());
    const struct {
        const char* name;
        std::string builtIn;
        QString settingsKey;
        QStringList messages; // each the start of a message shown, in order
        bool upgrades;
    } cases[] = {
        {"settings key, no key built in", {}, signer, {kQuestion}, true},
        {"settings key in upper case", {}, signer.toUpper(), {kQuestion}, true},
        {"wrong settings key",
         {},
         other,
         {kQuestion, kSiteTrouble + QStringLiteral("\n（下载的文件签名不对")},
         false},
        {"malformed settings key",
         {},
         signer.left(60),
         {QStringLiteral("升级公钥写得不对，不能在线升级。")},
         false},
        {"built-in key wins over a wrong settings key", key->publicHex(), other, {kQuestion}, true},
        {"wrong built-in key, right settings key",
         otherKey->publicHex(),
         signer,
         {kQuestion, kSiteTrouble + QStringLiteral("\n（下载的文件签名不对")},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env.publicKeyHex = c.builtIn;
        serve(QStringLiteral("ok"), info, fresh);
        setSettingsKey(c.settingsKey);
        expectCheck(c.messages, c.upgrades);
        // Removes any download so that the next case's existence check starts from nothing.
        QFile::remove(newFile());
    }
}

// The refusals name what to write where, and the message box shows each of their lines as
// a line of its own: no key name or file name is broken across two lines.
TEST_F(UpdateCheckTest, RefusalsSayWhatToSetOnWholeLines) {
    // The expected texts are built from shared pieces, so the key lines and the key-form note must
    // appear exactly as joined here; each case deletes the settings file first and writes only
    // what it needs.
    const QString intro = QStringLiteral("\n\n请在程序文件夹里 Brevanta.ini 的\n[升级] 节中写上：\n");
    const QString addressLine = QStringLiteral("升级网址=升级网站的地址\n");
    const QString keyLine = QStringLiteral("升级公钥=升级签名的公钥\n");
    const QString keyForm = QStringLiteral("\n公钥是64个十六进制字符（0-9、a-f）。");
    const struct {
        const char* name;
        bool address;
        std::string builtIn;
        QString settingsKey;
        QString message;
    } cases[] = {
        {"nothing set",
         false,
         {},
         {},
         QStringLiteral("没有设置升级网址和升级公钥，不能在线升级。") + intro + addressLine + keyLine +
             QStringLiteral("\n这两项都由发布新版本的单位提供。") + keyForm},
        {"no address",
         false,
         key->publicHex(),
         {},
         QStringLiteral("没有设置升级网址，不能在线升级。") + intro + addressLine +
             QStringLiteral("\n这一项由发布新版本的单位提供。")},
        {"no key",
         true,
         {},
         {},
         QStringLiteral("没有设置升级公钥，不能在线升级。") + intro + keyLine +
             QStringLiteral("\n这一项由发布新版本的单位提供。") + keyForm},
        {"malformed key",
         true,
         {},
         QStringLiteral("12ab"),
         QStringLiteral("升级公钥写得不对，不能在线升级。\n\nBrevanta.ini 的 [升级] 节中的升级公钥\n"
                        "应当是64个十六进制字符（0-9、a-f），\n请照发布新版本的单位提供的公钥改正。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(env.iniPath);
        if (c.address) {
            setAddress(server->address(QStringLiteral("ok"), QStringLiteral("none")));
        }
        if (!c.settingsKey.isEmpty()) {
            setSettingsKey(c.settingsKey);
        }
        env.publicKeyHex = c.builtIn;
        // The real message box, answered with the Enter key once it is up.
        QString shown;
        // Stays -1 unless a message box with its label is found, so a box that never appears also
        // fails the test.
        int wrapped = -1;
        // The box blocks inside CheckForUpdate until it is answered, so a 20 ms timer running in
        // its event loop finds it and answers it.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) {
                return;
            }
            poll.stop();
            // qt_msgbox_label is the object name QMessageBox gives its text label.
            const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            if (label) {
                shown = label->text();
                // Lines the box breaks by itself make the label taller than its text's
                // own lines need.
                wrapped =
                    label->heightForWidth(label->contentsRect().width()) - label->heightForWidth(100000);
            }
            // Enter accepts the box and lets the check go on to finish.
            QTest::keyClick(box, Qt::Key_Return);
        });
        poll.start(20);
        UpdateCheck updates(env, nullptr);
        QSignalSpy finished(&updates, &UpdateCheck::finished);
        updates.CheckForUpdate();
        EXPECT_TRUE(finished.count() == 1 || finished.wait(20000));
        EXPECT_EQ(shown, c.message);
        EXPECT_EQ(wrapped, 0) << shown.toStdString();
    }
    EXPECT_TRUE(starts.isEmpty());
}

// The update window on its own: progress, labels, cancel.
class UpdateWindowTest : public UpdateCheckTest {
protected:
    // Builds the job the window runs without going through UpdateCheck: it serves a 2.0
    // announcement under the given mode and fills the job from the saved settings, a parsed copy
    // of a 2.0 announcement and the suite key.
    hj::update::ui::UpdateJob job(const QString& modes) {
        serve(modes, key->infoFor(fresh, QStringLiteral("2.0")), fresh);
        hj::update::ui::UpdateJob j;
        j.programFile = program;
        j.upgraderFile = env.upgraderFile;
        j.settings = hj::update::UpdateSettings::read(env.iniPath);
        j.info = *hj::update::parseUpdateInfo(key->infoFor(fresh, QStringLiteral("2.0")).toStdString()).info;
        j.key = *hj::update::parsePublicKey(key->publicHex());
        j.runningVersion = env.runningVersion;
        j.stallSeconds = 1;
        j.startUpgrader = env.startUpgrader;
        return j;
    }
};

// Each progress report records the bar's value; the values must never fall and must end at the
// file size, which is also the bar's maximum, and 204800 bytes show as 200KByte.
TEST_F(UpdateWindowTest, ProgressRisesToTheTotal) {
    Messages messages;
    hj::update::ui::UpdateWindow window(job(QStringLiteral("slow")));
    QList<int> values;
    QObject::connect(window.HTTPGet1, &hj::update::HttpGet::OnProgress,
                     [&] { values.append(window.pbUpgrader->value()); });
    QSignalSpy finished(&window, &QDialog::finished);
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("软件升级"));
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_TRUE(messages.seen.empty());
    ASSERT_GE(values.size(), 3);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(values.back(), freshBytes.size());
    EXPECT_EQ(window.pbUpgrader->maximum(), freshBytes.size());
    EXPECT_EQ(window.LblTSizeValue->text(), QStringLiteral("200KByte"));
    EXPECT_EQ(window.lblReaded->text(), QStringLiteral("200KByte"));
    EXPECT_EQ(starts.size(), 1);
}

// A stale .new from an earlier try is gone as soon as the window is constructed. Cancel hides and
// rejects the window at once; the partial file is gone after deletion, and a further 300 ms brings
// no message and no upgrader start.
TEST_F(UpdateWindowTest, CancelEndsTheDownloadAndLeavesNoFile) {
    Messages messages;
    hj::test::writeAll(newFile(), "left from an earlier try");
    auto* window = new hj::update::ui::UpdateWindow(job(QStringLiteral("slow")));
    EXPECT_FALSE(QFile::exists(newFile())); // a leftover is never used
    QSignalSpy progress(window->HTTPGet1, &hj::update::HttpGet::OnProgress);
    window->show();
    ASSERT_TRUE(progress.wait(10000));
    EXPECT_TRUE(QFile::exists(newFile()));
    QTest::mouseClick(window->BtnCancel, Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), QDialog::Rejected);
    delete window;
    EXPECT_FALSE(QFile::exists(newFile()));
    QTest::qWait(300);
    EXPECT_TRUE(messages.seen.empty());
    EXPECT_TRUE(starts.isEmpty());
}

} // namespace
