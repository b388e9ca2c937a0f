// The plain readers of the program's files take only regular files: a FIFO, a device or a
// folder in a file's place is refused at once with a message naming it, never waited on.
#include "files/RegularFile.h"
#include "files/AtomicSave.h"
#include "files/IniProfile.h"
#include "support/FifoInPlace.h"
#include "support/ScratchDir.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

struct Stand {
    const char* name;
    // Puts something that is no regular file at `path`; the FIFO guard when it is a pipe.
    std::unique_ptr<hj::test::FifoInPlace> (*make)(const std::string& path);
};

const Stand kStandIns[] = {
    {"a FIFO", [](const std::string& path) { return std::make_unique<hj::test::FifoInPlace>(path); }},
    {"a folder",
     [](const std::string& path) {
         std::filesystem::create_directory(path);
         return std::unique_ptr<hj::test::FifoInPlace>();
     }},
    {"a link to a device",
     [](const std::string& path) {
         std::filesystem::create_symlink("/dev/null", path);
         return std::unique_ptr<hj::test::FifoInPlace>();
     }},
};

} // namespace

TEST(RegularFile, WhatIsNoRegularFileIsRefusedAtOnceAndNamed) {
    for (const Stand& stand : kStandIns) {
        SCOPED_TRACE(stand.name);
        hj::test::ScratchDir dir;
        const std::string path = dir.file("Brevanta.elf");
        const auto fifo = stand.make(path);
        ASSERT_TRUE(fifo == nullptr || fifo->made());

        std::string bytes = "left over";
        std::string error;
        bool missing = true;
        EXPECT_FALSE(hj::files::readWholeFile(path, bytes, &error, &missing));
        EXPECT_FALSE(missing);
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find("不是普通文件"), std::string::npos) << error;

        const hj::files::IniProfile ini(path);
        EXPECT_FALSE(ini.isValid());
        EXPECT_NE(ini.errorString().find(path), std::string::npos) << ini.errorString();

        bool notRegular = false;
        EXPECT_EQ(hj::files::openRegularFile(path.c_str(), 0, &notRegular), -1);
        EXPECT_TRUE(notRegular);
        if (fifo) {
            EXPECT_FALSE(fifo->waitedOn()) << "a reader waited on the pipe";
        }
    }
}

TEST(RegularFile, ARegularFileReadsAsBefore) {
    hj::test::ScratchDir dir;
    const std::string path = dir.file("FaultTrap.ini");
    ASSERT_TRUE(hj::files::saveFileAtomically(path, "[User]\nEmail=clerk@example.cn\n"));
    std::string bytes;
    ASSERT_TRUE(hj::files::readWholeFile(path, bytes));
    EXPECT_EQ(bytes, "[User]\nEmail=clerk@example.cn\n");
    bool missing = false;
    std::string error;
    EXPECT_FALSE(hj::files::readWholeFile(dir.file("none.ini"), bytes, &error, &missing));
    EXPECT_TRUE(missing);
    const int fd = hj::files::openRegularFile(path.c_str());
    ASSERT_GE(fd, 0);
    char first = 0;
    EXPECT_EQ(::read(fd, &first, 1), 1);
    EXPECT_EQ(first, '[');
    ::close(fd);
}

// A settings file over its bound (huge and sparse: no disk taken) is refused before it is
// read, with its name, its size and the bound; so is the profile over it.
TEST(RegularFile, AFileOverItsBoundIsRefusedBeforeItIsRead) {
    hj::test::ScratchDir dir;
    const std::string path = dir.file("FaultTrap.ini");
    { std::ofstream(path).put('['); }
    std::filesystem::resize_file(path, std::uintmax_t(5) << 30);
    std::string bytes = "left alone";
    std::string error;
    EXPECT_FALSE(hj::files::readWholeFile(path, bytes, &error, nullptr, hj::files::kSettingsFileBound));
    EXPECT_EQ(bytes, "left alone");
    for (const std::string& part : {path, std::string("5120 MB"), std::string("8 MB")}) {
        EXPECT_NE(error.find(part), std::string::npos) << error;
    }
    const hj::files::IniProfile ini(path);
    EXPECT_FALSE(ini.isValid());
    EXPECT_NE(ini.errorString().find("8 MB"), std::string::npos) << ini.errorString();
}

TEST(RegularFile, SizesInTheProgramsWords) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {512, "512 字节"},
        {std::int64_t(8) << 20, "8 MB"},
        {(std::int64_t(8) << 20) + 1, "8.1 MB"}, // never shown as equal to an 8 MB bound
        {std::int64_t(300) << 20, "300 MB"},
        {(std::int64_t(3) << 19), "1.5 MB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hj::files::sizeText(c.bytes), c.text);
    }
    EXPECT_EQ(hj::files::tooLargeText(std::int64_t(300) << 20, std::int64_t(8) << 20),
              "文件有 300 MB，超过了这类文件 8 MB 的上限，没有读入");
}
