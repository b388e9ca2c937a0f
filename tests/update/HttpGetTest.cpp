// The download component against a loopback HTTPS server that misbehaves on request.
#include "update/HttpGet.h"
#include "update/UpdateTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace {

using hj::net::HttpStatus;
using hj::test::UpdateServer;
using hj::update::HttpGet;

// One server and its files are shared by the whole suite; each test gets a fresh scratch directory
// for the download target.
class HttpGetTest : public ::testing::Test {
protected:
    // Created once per suite: a 300 KiB program to download and a 10 MiB text file that exceeds
    // the text-reply cap.
    static void SetUpTestSuite() {
        server = new UpdateServer;
        const QString root = server->wwwRoot() + QStringLiteral("/files");
        QDir().mkpath(root);
        program = hj::test::someBytes(300 * 1024, 1);
        hj::test::writeAll(root + QStringLiteral("/Brevanta.exe"), program);
        hj::test::writeAll(root + QStringLiteral("/big.txt"), QByteArray(10 * 1024 * 1024, 'x'));
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    // Results gathered from the component's signals; fileSize stays -1 unless OnDoneFile arrives,
    // and progress keeps (total, read) pairs in the order they were emitted.
    struct Outcome {
        bool done = false;
        bool failed = false;
        HttpStatus status = HttpStatus::Ok;
        QString message;
        QByteArray text;
        qint64 fileSize = -1;
        std::vector<std::pair<qint64, qint64>> progress;
    };

    // A component set up for `modes`/files/`name` on the test server.
    void prepare(HttpGet& get, const QString& modes, const QString& name, bool toFile) {
        ASSERT_TRUE(server->started());
        // The modes word is part of the server address and selects how the server behaves for this
        // request, e.g. slow, short or stall in the case tables.
        get.URL = server->address(modes, QStringLiteral("files")) + QLatin1Char('/') + name;
        get.caFile = server->caFile();
        get.BinaryData = toFile;
        get.FileName = target();
        // One second without data counts as a stall, which keeps the stall cases short.
        get.stallSeconds = 1;
        // Text replies are limited to 64 KiB, which big.txt exceeds; file downloads set 0 here.
        get.maxBytes = toFile ? 0 : 64 * 1024;
    }

    // Every outcome signal is connected to o before StartGet, so a signal emitted straight away is
    // still recorded; then the event loop runs for up to 20 s until the transfer is done or has
    // failed.
    Outcome run(HttpGet& get) {
        Outcome o;
        QObject::connect(&get, &HttpGet::OnProgress,
                         [&](qint64 total, qint64 read) { o.progress.emplace_back(total, read); });
        QObject::connect(&get, &HttpGet::OnDoneFile, [&](const QString&, qint64 size) {
            o.done = true;
            o.fileSize = size;
        });
        QObject::connect(&get, &HttpGet::OnDoneString, [&](const QByteArray& text) {
            o.done = true;
            o.text = text;
        });
        QObject::connect(&get, &HttpGet::OnError, [&](HttpStatus status, const QString& message) {
            o.failed = true;
            o.status = status;
            o.message = message;
        });
        get.StartGet();
        EXPECT_TRUE(QTest::qWaitFor([&] { return o.done || o.failed; }, 20000));
        return o;
    }

    // The same path in every test, so the checks for leftover files always look in one place.
    QString target() const { return QString::fromStdString(m_dir.file("Brevanta.new")); }

    static inline UpdateServer* server = nullptr;
    static inline QByteArray program;
    hj::test::ScratchDir m_dir;
};

TEST_F(HttpGetTest, FileArrivesWithProgressUpToItsLength) {
    HttpGet get;
    prepare(get, QStringLiteral("slow"), QStringLiteral("Brevanta.exe"), true);
    const Outcome o = run(get);
    ASSERT_TRUE(o.done) << o.message.toStdString();
    EXPECT_EQ(o.fileSize, program.size());
    EXPECT_EQ(hj::test::readAll(target()), program);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // private until checked
    // At least two reports are required; each must announce the full length as its total, the
    // bytes read must strictly grow, and the last report must reach the whole file.
    ASSERT_GE(o.progress.size(), 2u);
    for (std::size_t i = 0; i < o.progress.size(); ++i) {
        EXPECT_EQ(o.progress[i].first, program.size()) << i << " of " << o.progress.size();
        if (i > 0) {
            EXPECT_GT(o.progress[i].second, o.progress[i - 1].second);
        }
    }
    EXPECT_EQ(o.progress.back().second, program.size());
}

TEST_F(HttpGetTest, FailedFileDownloadsLeaveNoFile) {
    // Each server misbehaviour paired with the status it must map to; in every case the message is
    // not empty and no partial file remains at the target.
    const struct {
        const char* modes;
        HttpStatus status;
    } cases[] = {
        {"short", HttpStatus::Truncated},   {"longlength", HttpStatus::Truncated},
        {"nolength", HttpStatus::NoLength}, {"stall", HttpStatus::TimedOut},
        {"missing", HttpStatus::HttpError}, {"tohttp", HttpStatus::Redirected},
    };
    for (const auto& c : cases) {
        HttpGet get;
        prepare(get, QString::fromLatin1(c.modes), QStringLiteral("Brevanta.exe"), true);
        const Outcome o = run(get);
        EXPECT_TRUE(o.failed) << c.modes;
        EXPECT_EQ(o.status, c.status) << c.modes << ": " << o.message.toStdString();
        EXPECT_FALSE(o.message.isEmpty()) << c.modes;
        EXPECT_FALSE(QFile::exists(target())) << c.modes;
    }
}

// These cases skip prepare, so stallSeconds and maxBytes keep HttpGet's own defaults. At this
// level an address without a scheme is refused, while the update check accepts one, so the scheme
// is supplied above this component.
TEST_F(HttpGetTest, RefusesUnsafeOrUnreachableServers) {
    const QString https = QStringLiteral("https://127.0.0.1:%1/ok/files/Brevanta.exe");
    const struct {
        const char* name;
        QString url;
        bool trustTestAuthority;
        HttpStatus status;
    } cases[] = {
        {"plain http", QStringLiteral("http://127.0.0.1:%1/ok/files/Brevanta.exe").arg(server->port()), true,
         HttpStatus::BadAddress},
        {"no scheme", QStringLiteral("127.0.0.1/ok/files/Brevanta.exe"), true, HttpStatus::BadAddress},
        {"untrusted certificate", https.arg(server->port()), false, HttpStatus::Certificate},
        {"connection refused", https.arg(hj::test::closedPort()), true, HttpStatus::NetworkError},
    };
    for (const auto& c : cases) {
        HttpGet get;
        get.URL = c.url;
        // An empty caFile leaves the test authority untrusted, which is what the certificate case
        // relies on.
        get.caFile = c.trustTestAuthority ? server->caFile() : QString();
        get.BinaryData = true;
        get.FileName = target();
        const Outcome o = run(get);
        EXPECT_TRUE(o.failed) << c.name;
        EXPECT_EQ(o.status, c.status) << c.name << ": " << o.message.toStdString();
        EXPECT_FALSE(QFile::exists(target())) << c.name;
    }
}

TEST_F(HttpGetTest, TextRepliesAreCapped) {
    // With and without an announced length the cap applies, so the limit is enforced on the bytes
    // actually read and not only on the declared size.
    for (const char* modes : {"ok", "nolength"}) {
        HttpGet get;
        prepare(get, QString::fromLatin1(modes), QStringLiteral("big.txt"), false);
        const Outcome o = run(get);
        EXPECT_TRUE(o.failed) << modes;
        EXPECT_EQ(o.status, HttpStatus::TooLarge) << modes;
    }
}

// A second StartGet while a transfer runs must start nothing new; the extra 200 ms after the first
// completion gives a stray second completion time to show up.
TEST_F(HttpGetTest, SecondStartWhileRunningIsIgnored) {
    HttpGet get;
    prepare(get, QStringLiteral("slow"), QStringLiteral("Brevanta.exe"), true);
    int completions = 0;
    QObject::connect(&get, &HttpGet::OnDoneFile, [&] { ++completions; });
    get.StartGet();
    ASSERT_TRUE(get.isRunning());
    get.StartGet();
    EXPECT_TRUE(QTest::qWaitFor([&] { return completions > 0; }, 20000));
    QTest::qWait(200);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(get.isRunning());
}

// Waits for the first progress report so that the partial file exists, then Abort must report
// Cancelled through OnError and remove that file.
TEST_F(HttpGetTest, AbortEndsTheTransferAndDeletesThePartialFile) {
    auto* get = new HttpGet;
    prepare(*get, QStringLiteral("slow"), QStringLiteral("Brevanta.exe"), true);
    QSignalSpy progress(get, &HttpGet::OnProgress);
    QSignalSpy errors(get, &HttpGet::OnError);
    get->StartGet();
    ASSERT_TRUE(progress.wait(10000));
    EXPECT_TRUE(QFile::exists(target()));
    get->Abort();
    ASSERT_TRUE(errors.wait(5000));
    EXPECT_EQ(errors.at(0).at(0).value<HttpStatus>(), HttpStatus::Cancelled);
    EXPECT_FALSE(QFile::exists(target()));
    delete get;
}

TEST_F(HttpGetTest, DestroyingARunningDownloadStopsIt) {
    auto* get = new HttpGet;
    prepare(*get, QStringLiteral("stall"), QStringLiteral("Brevanta.exe"), true);
    // Raised to 30 s so the component's own stall timeout cannot end the transfer first; deletion
    // alone has to stop it within 3 s and remove the partial file.
    get->stallSeconds = 30;
    QSignalSpy progress(get, &HttpGet::OnProgress);
    get->StartGet();
    ASSERT_TRUE(progress.wait(10000));
    QElapsedTimer timer;
    timer.start();
    delete get;
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_FALSE(QFile::exists(target()));
}

// UpdateServer(true) serves plain HTTP; the same address fails while allowPlainHttp is off and
// delivers the text once it is on.
TEST(HttpGetPlain, PlainHttpOnlyWhenAllowed) {
    UpdateServer plain(true);
    ASSERT_TRUE(plain.started());
    QDir().mkpath(plain.wwwRoot() + QStringLiteral("/f"));
    hj::test::writeAll(plain.wwwRoot() + QStringLiteral("/f/BrevantaUpInfo.txt"), "Version=1\r\n");
    for (bool allowed : {false, true}) {
        HttpGet get;
        get.URL =
            plain.address(QStringLiteral("ok"), QStringLiteral("f")) + QStringLiteral("/BrevantaUpInfo.txt");
        get.allowPlainHttp = allowed;
        QByteArray text;
        bool failed = false;
        QObject::connect(&get, &HttpGet::OnDoneString, [&](const QByteArray& t) { text = t; });
        QObject::connect(&get, &HttpGet::OnError, [&] { failed = true; });
        get.StartGet();
        EXPECT_TRUE(QTest::qWaitFor([&] { return failed || !text.isEmpty(); }, 10000));
        EXPECT_EQ(failed, !allowed);
        EXPECT_EQ(text, allowed ? QByteArray("Version=1\r\n") : QByteArray());
    }
}

} // namespace
