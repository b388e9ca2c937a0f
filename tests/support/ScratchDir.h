#pragma once

#include <filesystem>
#include <string>

namespace hj::test {

// A fresh, empty folder for one test, removed when the object goes away.
// It lies under the build folder rather than the system temporary folder,
// because the program refuses to run from inside the temporary folder.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Path of an entry inside the folder, as UTF-8 text.
    std::string file(const std::string& name) const { return (m_path / name).string(); }

    // Keeps the folder after the test (for looking at what a failed test left).
    void keep() { m_keep = true; }

private:
    std::filesystem::path m_path;
    bool m_keep = false;
};

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

// Folder of the committed fixtures of one area: tests/data/<area>.
std::filesystem::path fixtureDir(const std::string& area);

} // namespace hj::test
