// The real program on a virtual X server with a window manager, started on stored files and
// closed by the user as soon as its window shows, without a look at any page or sub-page:
// what it wrote back on closing is what it read.
#include "platform/Gbk.h"
#include "platform/IniFile.h"
#include "platform/StoredText.h"
#include "support/FifoInPlace.h"
#include "support/ProgramUnderX.h"
#include "support/RunCommand.h"

#include <QFile>
#include <QString>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hj::test::ProgramUnderX;
using hj::test::WindowManager;
using namespace std::chrono_literals;

const std::string& display() {
    static const hj::test::VirtualDisplay server;
    return server.name();
}

QByteArray readAll(const fs::path& path) {
    QFile f(QString::fromStdString(path.string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Starts the program in `program`'s folder, waits for its window and closes it with Alt+F4.
::testing::AssertionResult runAndClose(ProgramUnderX& program, const std::string& display) {
    if (!program.start()) {
        return ::testing::AssertionFailure() << "the program did not start";
    }
    if (!program.waitForWindow()) {
        return ::testing::AssertionFailure() << "no window: " << program.errorText();
    }
    const std::string pid = std::to_string(program.pid());
    hj::test::runCommand("DISPLAY=" + display + " xdotool search --onlyvisible --pid " + pid +
                         " --name 衡笺 windowactivate --sync");
    // Its start goes on after the first image; the close comes while it may still run.
    hj::test::runCommand("DISPLAY=" + display + " xdotool key --clearmodifiers alt+F4");
    const int status = program.waitForEnd(60s);
    if (status == -1) {
        return ::testing::AssertionFailure() << "the program did not end on Alt+F4";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return ::testing::AssertionFailure()
               << "the program ended with status " << status << ": " << program.errorText();
    }
    return ::testing::AssertionSuccess();
}

// One run of the program that answers its message boxes, as a clerk reads and closes them.
struct AnsweredRun {
    std::vector<std::string> messages; // the texts of its boxes, in order
    long peakKb = 0;                   // its peak memory (VmHWM) once the awaited boxes came
    int status = -1;                   // its wait status; -1 while it runs
};

std::string xdotool(const std::string& display, const std::string& arguments) {
    return hj::test::runCommand("DISPLAY=" + display + " xdotool " + arguments);
}

// The program's shown windows named `name`.
std::vector<std::string> windowsOf(const ProgramUnderX& program, const std::string& display,
                                   const std::string& name) {
    std::istringstream ids(
        xdotool(display, "search --onlyvisible --pid " + std::to_string(program.pid()) + " --name ."));
    std::vector<std::string> found;
    for (std::string id; std::getline(ids, id);) {
        if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos &&
            xdotool(display, "getwindowname " + id) == name + "\n") {
            found.push_back(id);
        }
    }
    return found;
}

long peakMemoryKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// Starts the program with its message boxes reported (HJ_REPORT_MESSAGES, set by the
// caller) and answers each box with Return. Once a box has held each text of `awaited`
// and the main window shows, takes its peak memory and closes it with Alt+F4, answering
// the boxes that come then, until it ends.
::testing::AssertionResult runAnswering(ProgramUnderX& program, const std::string& display,
                                        const std::vector<std::string>& awaited, AnsweredRun& run) {
    const std::size_t before = program.errorText().size();
    if (!program.start()) {
        return ::testing::AssertionFailure() << "the program did not start";
    }
    const auto seen = [&] {
        std::vector<std::string> texts;
        std::istringstream lines(program.errorText().substr(before));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("message: ", 0) == 0) {
                texts.push_back(line.substr(9));
            }
        }
        return texts;
    };
    const auto allAwaited = [&](const std::vector<std::string>& texts) {
        return std::all_of(awaited.begin(), awaited.end(), [&](const std::string& part) {
            return std::any_of(texts.begin(), texts.end(),
                               [&](const std::string& t) { return t.find(part) != std::string::npos; });
        });
    };
    // When the press of Alt+F4 was lost (it came while the window manager still gave the
    // focus back from a box), it is pressed again, as a clerk would.
    std::optional<std::chrono::steady_clock::time_point> closedAt;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (run.status == -1 && std::chrono::steady_clock::now() < deadline) {
        run.status = program.waitForEnd(0ms);
        if (run.status != -1) {
            break;
        }
        const std::vector<std::string> boxes = windowsOf(program, display, "衡笺提示");
        if (!boxes.empty()) {
            xdotool(display, "windowactivate --sync " + boxes.front() + " key --clearmodifiers Return");
        } else if ((!closedAt || std::chrono::steady_clock::now() - *closedAt > 10s) && allAwaited(seen())) {
            const std::vector<std::string> main = windowsOf(program, display, "衡笺通用票据打印软件");
            if (!main.empty()) {
                if (!closedAt) {
                    run.peakKb = peakMemoryKb(program.pid());
                }
                xdotool(display, "windowactivate --sync " + main.front());
                if (xdotool(display, "getactivewindow") == main.front() + "\n") {
                    xdotool(display, "key --clearmodifiers alt+F4");
                    closedAt = std::chrono::steady_clock::now();
                }
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    run.messages = seen();
    std::string shown;
    for (const std::string& m : run.messages) {
        shown += "\n  " + m;
    }
    if (!closedAt) {
        return ::testing::AssertionFailure() << "the awaited messages did not come; shown:" << shown;
    }
    if (run.status == -1) {
        return ::testing::AssertionFailure()
               << "the program did not end after it was closed; shown:" << shown;
    }
    if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
        return ::testing::AssertionFailure()
               << "the program ended with status " << run.status << ": " << program.errorText();
    }
    return ::testing::AssertionSuccess();
}

// The message among `messages` that holds `part`; empty when none does.
std::string messageWith(const std::vector<std::string>& messages, const std::string& part) {
    for (const std::string& m : messages) {
        if (m.find(part) != std::string::npos) {
            return m;
        }
    }
    return {};
}

bool isFifo(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

} // namespace

TEST(StoredState, ClosingAtOnceKeepsTheEndorsementValuesOfTheStoredSettings) {
    ASSERT_FALSE(display().empty()) << "no virtual X server";
    const hj::test::WindowManager wm(display());
    ASSERT_TRUE(wm.ready()) << "openbox did not start";
    ProgramUnderX program(display(), HJ_PROGRAM, HJ_REPORTER);
    const fs::path ini = program.programFolder() / "Brevanta.ini";

    // The first run makes the folders, templates and settings of a new program folder.
    ASSERT_TRUE(runAndClose(program, display()));
    {
        hj::platform::IniFile stored(QString::fromStdString(ini.string()));
        ASSERT_TRUE(stored.isValid());
        stored.writeString(QStringLiteral("Main"), QStringLiteral("证件名称"), QStringLiteral("护照"));
        stored.writeString(QStringLiteral("Main"), QStringLiteral("发证机关"),
                           QStringLiteral("北京市公安局"));
        stored.writeString(QStringLiteral("Main"), QStringLiteral("身份证号"), QStringLiteral("G12345678"));
        ASSERT_TRUE(stored.save()) << stored.errorString().toStdString();
    }
    const QByteArray before = readAll(ini);
    ASSERT_FALSE(before.isEmpty());

    ASSERT_TRUE(runAndClose(program, display()));
    const hj::platform::IniFile after(QString::fromStdString(ini.string()));
    EXPECT_EQ(after.readString(QStringLiteral("Main"), QStringLiteral("证件名称")), QStringLiteral("护照"));
    EXPECT_EQ(after.readString(QStringLiteral("Main"), QStringLiteral("发证机关")),
              QStringLiteral("北京市公安局"));
    EXPECT_EQ(after.readString(QStringLiteral("Main"), QStringLiteral("身份证号")),
              QStringLiteral("G12345678"));
    // Nothing else was changed either.
    EXPECT_TRUE(readAll(ini) == before) << "Brevanta.ini was changed by a start and a close";
}

// A FIFO in place of each list file: the program names the file (it does not wait for a
// writer), and ends when its window is closed, leaving the FIFO where it was.
TEST(StoredState, EachListFileAsAFifoIsNamedAndTheProgramEndsWhenClosed) {
    ASSERT_FALSE(display().empty()) << "no virtual X server";
    const WindowManager wm(display());
    ASSERT_TRUE(wm.ready()) << "openbox did not start";
    for (const char* file : {"往来单位数据.txt", "用途数据.txt", "附加信息数据.txt"}) {
        SCOPED_TRACE(file);
        ProgramUnderX program(display(), HJ_PROGRAM, HJ_REPORTER);
        program.setEnv("HJ_REPORT_MESSAGES", "1");
        const fs::path path = program.programFolder() / file;
        hj::test::FifoInPlace fifo(path.string());
        ASSERT_TRUE(fifo.made());
        AnsweredRun run;
        EXPECT_TRUE(runAnswering(program, display(), {path.string()}, run));
        const std::string told = messageWith(run.messages, path.string());
        EXPECT_NE(told.find("不是普通文件"), std::string::npos) << told;
        EXPECT_FALSE(fifo.waitedOn()) << "the program waited on the pipe";
        EXPECT_TRUE(isFifo(path));
    }
}

// Brevanta.ini that cannot be read (a FIFO, a folder): the clerk is told which file at the
// start, and after the close it is as it was; nothing was saved over it.
TEST(StoredState, SettingsThatCannotBeReadAreNamedAndLeftAsTheyWere) {
    ASSERT_FALSE(display().empty()) << "no virtual X server";
    const WindowManager wm(display());
    ASSERT_TRUE(wm.ready()) << "openbox did not start";
    for (const bool asFifo : {true, false}) {
        SCOPED_TRACE(asFifo ? "a FIFO" : "a folder");
        ProgramUnderX program(display(), HJ_PROGRAM, HJ_REPORTER);
        program.setEnv("HJ_REPORT_MESSAGES", "1");
        const fs::path ini = program.programFolder() / "Brevanta.ini";
        std::unique_ptr<hj::test::FifoInPlace> fifo;
        if (asFifo) {
            fifo = std::make_unique<hj::test::FifoInPlace>(ini.string());
            ASSERT_TRUE(fifo->made());
        } else {
            ASSERT_TRUE(fs::create_directory(ini));
        }
        AnsweredRun run;
        EXPECT_TRUE(runAnswering(program, display(), {ini.string()}, run));
        ASSERT_FALSE(run.messages.empty());
        // The first thing the clerk sees.
        EXPECT_NE(run.messages.front().find(ini.string()), std::string::npos) << run.messages.front();
        EXPECT_NE(run.messages.front().find("没有读出"), std::string::npos) << run.messages.front();
        if (fifo) {
            EXPECT_FALSE(fifo->waitedOn()) << "the program waited on the pipe";
            EXPECT_TRUE(isFifo(ini));
        } else {
            EXPECT_TRUE(fs::is_directory(ini));
            EXPECT_TRUE(fs::is_empty(ini));
        }
    }
}

// Huge sparse files in the place of the settings, a template's layout and the address book:
// each is refused with its name and the bound of its kind, before it is read (the program's
// peak memory stays below the size of any of them), and none is changed.
TEST(StoredState, OwnFilesOverTheirBoundAreRefusedUnreadWithTheirNameAndTheBound) {
    ASSERT_FALSE(display().empty()) << "no virtual X server";
    const WindowManager wm(display());
    ASSERT_TRUE(wm.ready()) << "openbox did not start";
    constexpr std::uintmax_t kHuge = std::uintmax_t(300) << 20;
    const auto makeHuge = [](const fs::path& path) {
        { std::ofstream(path, std::ios::app).put('\n'); }
        fs::resize_file(path, kHuge); // sparse: no disk taken
    };

    {
        ProgramUnderX program(display(), HJ_PROGRAM, HJ_REPORTER);
        program.setEnv("HJ_REPORT_MESSAGES", "1");
        const fs::path ini = program.programFolder() / "Brevanta.ini";
        makeHuge(ini);
        AnsweredRun run;
        EXPECT_TRUE(runAnswering(program, display(), {ini.string()}, run));
        const std::string told = messageWith(run.messages, ini.string());
        EXPECT_NE(told.find("300 MB"), std::string::npos) << told;
        EXPECT_NE(told.find("8 MB"), std::string::npos) << told;
        EXPECT_LT(run.peakKb, long(kHuge >> 10)) << "the settings were read into memory";
        EXPECT_EQ(fs::file_size(ini), kHuge);
    }
    {
        ProgramUnderX program(display(), HJ_PROGRAM, HJ_REPORTER);
        ASSERT_TRUE(runAndClose(program, display())); // a program folder with its templates
        program.setEnv("HJ_REPORT_MESSAGES", "1");
        const fs::path layout = program.programFolder() / "票据模版" / "支票类模版.set";
        const fs::path book = program.programFolder() / "往来单位数据.txt";
        makeHuge(layout);
        makeHuge(book);
        AnsweredRun run;
        EXPECT_TRUE(runAnswering(program, display(), {layout.string(), book.string()}, run));
        const std::string layoutTold = messageWith(run.messages, layout.string());
        EXPECT_NE(layoutTold.find("8 MB"), std::string::npos) << layoutTold;
        const std::string bookTold = messageWith(run.messages, book.string());
        EXPECT_NE(bookTold.find("256 MB"), std::string::npos) << bookTold;
        EXPECT_LT(run.peakKb, long(kHuge >> 10)) << "a file was read into memory";
        EXPECT_EQ(fs::file_size(layout), kHuge);
        EXPECT_EQ(fs::file_size(book), kHuge);
    }
}

// Brevanta.ini as an editor leaves it when a clerk adds a section by hand: UTF-8, with or
// without the mark. The program reads it as it is meant (the bill numbers, the express
// number and handler, the endorsement values are kept) and writes it back as GBK at the
// close, every section once.
TEST(StoredState, SettingsAnEditorLeftInUtf8KeepTheirValuesAndGoBackAsGbk) {
    ASSERT_FALSE(display().empty()) << "no virtual X server";
    const WindowManager wm(display());
    ASSERT_TRUE(wm.ready()) << "openbox did not start";
    for (const bool mark : {false, true}) {
        SCOPED_TRACE(mark ? "with the mark" : "without the mark");
        ProgramUnderX program(display(), HJ_PROGRAM, HJ_REPORTER);
        const fs::path ini = program.programFolder() / "Brevanta.ini";
        ASSERT_TRUE(runAndClose(program, display())); // the template list of a new folder
        {
            hj::platform::IniFile stored(QString::fromStdString(ini.string()));
            const struct {
                const char* section;
                const char* key;
                const char* value;
            } values[] = {
                {"Main", "证件名称", "护照"},
                {"Main", "发证机关", "北京市公安局"},
                {"支票类模版", "票据号码", "00012345"},
                {"快递单类模版", "票据号码", "EMS0012345CN"},
                {"快递单类模版", "快递单经办人", "王喆"},
            };
            for (const auto& v : values) {
                stored.writeString(QString::fromUtf8(v.section), QString::fromUtf8(v.key),
                                   QString::fromUtf8(v.value));
            }
            ASSERT_TRUE(stored.save());
        }
        // What an editor makes of it.
        const QString text = hj::platform::Gbk::decode(readAll(ini));
        ASSERT_TRUE(text.contains(QStringLiteral("[模版列表]")));
        {
            QFile f(QString::fromStdString(ini.string()));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write((mark ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8());
        }

        ASSERT_TRUE(runAndClose(program, display()));
        const QByteArray after = readAll(ini);
        EXPECT_EQ(hj::platform::StoredText::detect(after).encoding, hj::platform::StoredText::Encoding::Gbk);
        const QString read = hj::platform::Gbk::decode(after);
        EXPECT_FALSE(read.contains(QChar::ReplacementCharacter));
        for (const char* section : {"[模版列表]", "[Main]", "[支票类模版]", "[快递单类模版]"}) {
            EXPECT_EQ(read.count(QString::fromUtf8(section)), 1) << section << "\n" << read.toStdString();
        }
        const hj::platform::IniFile stored(QString::fromStdString(ini.string()));
        EXPECT_FALSE(stored.readAsUtf8());
        EXPECT_EQ(stored.readString(QStringLiteral("支票类模版"), QStringLiteral("票据号码")),
                  QStringLiteral("00012345"));
        EXPECT_EQ(stored.readString(QStringLiteral("快递单类模版"), QStringLiteral("票据号码")),
                  QStringLiteral("EMS0012345CN"));
        EXPECT_EQ(stored.readString(QStringLiteral("快递单类模版"), QStringLiteral("快递单经办人")),
                  QStringLiteral("王喆"));
        EXPECT_EQ(stored.readString(QStringLiteral("Main"), QStringLiteral("证件名称")),
                  QStringLiteral("护照"));
        EXPECT_EQ(stored.readString(QStringLiteral("Main"), QStringLiteral("发证机关")),
                  QStringLiteral("北京市公安局"));
    }
}
