// Each mode of "capturedemo crash MODE --log DIR" in a child process: it ends the way the
// failure ends a program, and the report in its log names the failing function with file
// and line.
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// First and last line of the routine `name` in the demo's source.
bool routineLines(const std::string& name, int& first, int& last) {
    std::ifstream in(std::string(HJ_SOURCE_DIR) + "/tools/capturedemo/CrashDemo.cpp");
    std::string line;
    int number = 0;
    first = last = 0;
    while (std::getline(in, line)) {
        ++number;
        if (first == 0 && line.find(" " + name + "(") != std::string::npos &&
            line.find('{') != std::string::npos) {
            first = number;
        } else if (first != 0 && line == "}") {
            last = number;
            return true;
        }
    }
    return false;
}

struct Mode {
    const char* name;
    int signal; // 0: exits with 0
    const char* routine;
    bool needsOurSignalHandler;
};

} // namespace

TEST(CrashDemo, EveryModeEndsAsItShouldAndNamesTheFunction) {
    const Mode modes[] = {
        {"null", SIGSEGV, "crashNull", true},          {"overflow", SIGSEGV, "crashOverflow", true},
        {"abort", SIGABRT, "crashAbort", true},        {"divzero", SIGFPE, "crashDivZero", true},
        {"uncaught", SIGABRT, "throwUncaught", false}, {"thread", SIGABRT, "throwInStdThread", false},
        {"pthread", SIGABRT, "throwInPthread", false}, {"caught", 0, nullptr, false},
    };
    const fs::path root = fs::temp_directory_path() / ("hj_crashdemo_" + std::to_string(::getpid()));
    for (const Mode& mode : modes) {
#if defined(__SANITIZE_ADDRESS__)
        if (mode.needsOurSignalHandler) {
            continue; // the sanitizer keeps its own fault handlers
        }
#endif
        const fs::path dir = root / mode.name;
        fs::create_directories(dir);
        const std::string logDir = dir.string();
        const char* argv[] = {HJ_CAPTUREDEMO, "crash", mode.name, "--log", logDir.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, HJ_CAPTUREDEMO, &actions, nullptr, const_cast<char**>(argv), environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const fs::path log = dir / "capturedemo.elf";
        if (mode.signal == 0) {
            ASSERT_TRUE(WIFEXITED(status)) << mode.name;
            EXPECT_EQ(WEXITSTATUS(status), 0) << mode.name;
            EXPECT_FALSE(fs::exists(log))
                << mode.name << ": an exception the program catches is not reported";
            continue;
        }
        ASSERT_TRUE(WIFSIGNALED(status)) << mode.name;
        EXPECT_EQ(WTERMSIG(status), mode.signal) << mode.name;
        const std::string text = readFile(log);
        ASSERT_FALSE(text.empty()) << mode.name;
        // The call-stack row: |address|module|unit|class|procedure|line[offset]|
        const std::regex entry("\\|[0-9A-F]{16}\\|[^|]*\\|(CrashDemo\\.cpp) *\\|[^|]*\\|" +
                               std::string(mode.routine) + "\\([^)]*\\) *\\|([0-9]+)\\[");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(text, match, entry)) << mode.name << "\n" << text;
        int first = 0;
        int last = 0;
        ASSERT_TRUE(routineLines(mode.routine, first, last)) << mode.routine;
        const int line = std::stoi(match[2]);
        EXPECT_GE(line, first) << mode.name;
        EXPECT_LE(line, last) << mode.name;
        if (std::string(mode.name) == "overflow") {
            EXPECT_TRUE(std::regex_search(text, std::regex("  2\\.5 Type +: StackOverflow\r\n")));
        }
    }
    fs::remove_all(root);
}
