// Saves killed before their rename, and the temporaries they leave: the next save of the
// file (or the sweep at start) removes those of dead saves, never one a running save still
// writes, and nothing that only looks like one.
#include "files/AtomicSave.h"
#include "support/ScratchDir.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using hj::files::isSaveTemporaryName;
using hj::files::removeStaleTemporaries;
using hj::files::removeStaleTemporariesIn;
using hj::files::saveFileAtomically;

// Big enough that a save takes a while (the write and the flush to disk).
const std::string kBig(4 * 1024 * 1024, 'x');

std::vector<std::string> temporariesOf(const std::string& folder, const std::string& base) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.size() > base.size() && name.compare(0, base.size(), base) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

// A child that saves `path` again and again.
pid_t startSaving(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        for (;;) {
            saveFileAtomically(path, kBig);
        }
    }
    return child;
}

// Kills a child saving `path` while a save is under way, as a power cut or `kill -9`
// would; the name of the temporary it left, empty when no kill hit a save.
std::string killWhileSaving(hj::test::ScratchDir& dir, const std::string& base) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const pid_t child = startSaving(dir.file(base));
        if (child < 0) {
            return {};
        }
        std::vector<std::string> seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (seen.empty() && std::chrono::steady_clock::now() < deadline) {
            seen = temporariesOf(dir.path().string(), base);
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const auto left = temporariesOf(dir.path().string(), base);
        if (!left.empty()) {
            return left.front();
        }
    }
    return {};
}

// True when process `pid` holds an flock() on the file's inode (as /proc/locks tells).
bool holdsLock(pid_t pid, const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    std::ifstream locks("/proc/locks");
    std::string line;
    const std::string inode = ":" + std::to_string(st.st_ino);
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string number, kind, mode, access, holder, where;
        words >> number >> kind >> mode >> access >> holder >> where;
        if (kind == "FLOCK" && holder == std::to_string(pid) && where.size() > inode.size() &&
            where.compare(where.size() - inode.size(), inode.size(), inode) == 0) {
            return true;
        }
    }
    return false;
}

void makeOld(const std::string& path) {
    const timeval old[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
    ::lutimes(path.c_str(), old);
}

TEST(AtomicSave, TemporaryOfAKilledSaveGoesWithTheNextSave) {
    hj::test::ScratchDir dir;
    const std::string list = dir.file("用途数据.txt");
    const std::string leftByList = killWhileSaving(dir, "用途数据.txt");
    ASSERT_FALSE(leftByList.empty()) << "no kill hit a save";
    const std::string leftByBook = killWhileSaving(dir, "往来单位数据.txt");
    ASSERT_FALSE(leftByBook.empty()) << "no kill hit a save";

    // The next save of the list removes what the killed save of the list left, and only that.
    ASSERT_TRUE(saveFileAtomically(list, "货款\r\n"));
    EXPECT_EQ(temporariesOf(dir.path().string(), "用途数据.txt"), std::vector<std::string>{});
    EXPECT_EQ(temporariesOf(dir.path().string(), "往来单位数据.txt"), std::vector<std::string>{leftByBook});
    EXPECT_EQ(hj::test::readFile(list), "货款\r\n");
}

// At start the program sweeps its folders: what killed saves of any file left goes.
TEST(AtomicSave, SweepAtStartRemovesWhatKilledSavesLeft) {
    hj::test::ScratchDir dir;
    const std::string leftByBook = killWhileSaving(dir, "往来单位数据.txt");
    ASSERT_FALSE(leftByBook.empty()) << "no kill hit a save";
    const std::string leftByIni = killWhileSaving(dir, "Brevanta.ini");
    ASSERT_FALSE(leftByIni.empty()) << "no kill hit a save";
    EXPECT_TRUE(isSaveTemporaryName(leftByBook, "往来单位数据.txt")) << leftByBook;

    EXPECT_EQ(removeStaleTemporariesIn(dir.path().string()), 2);
    EXPECT_EQ(temporariesOf(dir.path().string(), "往来单位数据.txt"), std::vector<std::string>{});
    EXPECT_EQ(temporariesOf(dir.path().string(), "Brevanta.ini"), std::vector<std::string>{});
}

TEST(AtomicSave, TemporaryOfASaveStillRunningStays) {
    hj::test::ScratchDir dir;
    const std::string path = dir.file("Brevanta.ini");
    const std::string stop = dir.file("stop");
    ASSERT_TRUE(saveFileAtomically(path, "[Main]\r\n"));
    // Saves until told to stop; fails when any save failed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ok = true;
        while (::access(stop.c_str(), F_OK) != 0) {
            ok = saveFileAtomically(path, kBig) && ok;
        }
        ::_exit(ok ? 0 : 1);
    }
    // Stopped in the middle of a save, with its temporary open.
    std::string temp;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (temp.empty() && std::chrono::steady_clock::now() < deadline) {
        if (temporariesOf(dir.path().string(), "Brevanta.ini").empty()) {
            continue;
        }
        ::kill(child, SIGSTOP);
        // Stopped for certain once the system says so.
        siginfo_t info{};
        ::waitid(P_PID, id_t(child), &info, WSTOPPED | WNOWAIT);
        const auto left = temporariesOf(dir.path().string(), "Brevanta.ini");
        if (!left.empty() && holdsLock(child, dir.file(left.front()))) {
            temp = left.front();
            break;
        }
        ::kill(child, SIGCONT);
    }
    std::ofstream(stop) << "";
    if (temp.empty()) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        FAIL() << "the save was never caught holding its temporary";
    }
    // Another process saving the same file, and the sweep at start of a second copy.
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        const bool saved = saveFileAtomically(path, "[Main]\r\nA=1\r\n");
        ::_exit(saved && removeStaleTemporariesIn(dir.path().string()) == 0 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::exists(dir.file(temp))) << "a running save's temporary was taken";

    ::kill(child, SIGCONT);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the running save failed";
    EXPECT_EQ(hj::test::readFile(path), kBig);
    EXPECT_EQ(temporariesOf(dir.path().string(), "Brevanta.ini"), std::vector<std::string>{});
}

// Names and files that only look like a temporary of the save stay, even old and unlocked.
TEST(AtomicSave, OnlyItsOwnTemporariesAreRemoved) {
    hj::test::ScratchDir dir;
    hj::test::ScratchDir elsewhere;
    const std::string path = dir.file("list.txt");
    const std::string precious = elsewhere.file("precious.txt");
    std::ofstream(precious) << "the clerk's own file";
    const auto plain = [&](const std::string& name) {
        std::ofstream(dir.file(name)) << "kept";
        return true;
    };
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        std::function<bool()> make;
    } lookAlikes[] = {
        {"list.txt.~hjAB12c", [&] { return plain("list.txt.~hjAB12c"); }},
        {"list.txt.~hjAB12cde", [&] { return plain("list.txt.~hjAB12cde"); }},
        {"list.txt.~hjAB-2cd", [&] { return plain("list.txt.~hjAB-2cd"); }},
        {"list.txt.~HJAB12cd", [&] { return plain("list.txt.~HJAB12cd"); }},
        {"list.txt~hjAB12cd", [&] { return plain("list.txt~hjAB12cd"); }},
        {"list.txt.backup", [&] { return plain("list.txt.backup"); }},
        {"list.txt.bak", [&] { return plain("list.txt.bak"); }},
        {"list.txt.~hjLink01",
         [&] { return ::symlink(precious.c_str(), dir.file("list.txt.~hjLink01").c_str()) == 0; }},
        {"list.txt.~hjFold01",
         [&] {
             return fs::create_directory(dir.file("list.txt.~hjFold01")) &&
                    plain("list.txt.~hjFold01/inside");
         }},
        {"list.txt.~hjFifo01", [&] { return ::mkfifo(dir.file("list.txt.~hjFifo01").c_str(), 0600) == 0; }},
        {"list.txt.~hjHard01",
         [&] { return ::link(precious.c_str(), dir.file("list.txt.~hjHard01").c_str()) == 0; }},
        {"list.txt.~hjUser01",
         [&] {
             return !root || (plain("list.txt.~hjUser01") &&
                              ::chown(dir.file("list.txt.~hjUser01").c_str(), 65534, 65534) == 0);
         }},
    };
    for (const auto& l : lookAlikes) {
        ASSERT_TRUE(l.make()) << l.name;
        makeOld(dir.file(l.name));
    }
    // What a dead save of the list and one of another file left.
    plain("list.txt.~hjDead01");
    plain("other.txt.~hjDead02");

    ASSERT_TRUE(saveFileAtomically(path, "a\r\n"));
    EXPECT_FALSE(fs::exists(dir.file("list.txt.~hjDead01")));
    EXPECT_TRUE(fs::exists(dir.file("other.txt.~hjDead02")));
    EXPECT_EQ(removeStaleTemporaries(path), 0);
    EXPECT_EQ(removeStaleTemporariesIn(dir.path().string()), 1);
    EXPECT_FALSE(fs::exists(dir.file("other.txt.~hjDead02")));
    for (const auto& l : lookAlikes) {
        if (std::string(l.name) == "list.txt.~hjUser01" && !root) {
            continue;
        }
        EXPECT_TRUE(fs::symlink_status(dir.file(l.name)).type() != fs::file_type::not_found) << l.name;
    }
    EXPECT_EQ(hj::test::readFile(precious), "the clerk's own file");
    EXPECT_EQ(hj::test::readFile(path), "a\r\n");
}

TEST(AtomicSave, TemporaryNamesAreOfOneForm) {
    EXPECT_TRUE(isSaveTemporaryName("Brevanta.ini.~hjaZ09Qx", "Brevanta.ini"));
    EXPECT_TRUE(isSaveTemporaryName("Brevanta.ini.~hjaZ09Qx"));
    EXPECT_FALSE(isSaveTemporaryName("Brevanta.ini.~hjaZ09Qx", "Brevanta"));
    EXPECT_FALSE(isSaveTemporaryName(".~hjaZ09Qx"));
    EXPECT_FALSE(isSaveTemporaryName("Brevanta.ini.aZ09Qx"));
    EXPECT_FALSE(isSaveTemporaryName("Brevanta.ini.~hjaZ09Q", "Brevanta.ini"));
}

// A private file stays private when asked, whatever mode the file it replaces had.
TEST(AtomicSave, ForcedModeAlsoForAnExistingFile) {
    hj::test::ScratchDir dir;
    const std::string path = dir.file("options.bin");
    ASSERT_TRUE(saveFileAtomically(path, "old", nullptr, 0644));
    hj::files::SaveFailure failure;
    ASSERT_TRUE(hj::files::replaceFileAtomically(path, "new", failure, 0600, true));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(hj::files::replaceFileAtomically(path, "newer", failure, 0644));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "without it the file keeps its mode";
}

} // namespace
