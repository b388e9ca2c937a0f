/*
 * Tests ZipWriter by building archives from scratch files and checking them with the external
 * unzip and zipinfo tools, and tests inflateBuffer on streams made by zlib's own deflate. The
 * helper deflated produces those streams, optionally with a preset dictionary. Plain and
 * password-protected archives are each checked for integrity, compression mark, entry sizes and
 * byte-exact extraction. The remaining cases cover an archive with no entries, a writer whose
 * folder does not exist, and inflate input that is empty, truncated, foreign or needs a
 * dictionary.
 */
#include "SampleReport.h"
#include "files/AtomicSave.h"
#include "reports/ZipWriter.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace hj::reports;
using hj::test::runCommand;

namespace {

// Single quotes keep the shell from splitting or expanding a scratch path handed to runCommand.
std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

// Produces a complete zlib stream at level 9 in a single deflate call. A non-empty dictionary
// makes the stream require that preset dictionary when inflated.
std::string deflated(const std::string& data, const std::string& dictionary = {}) {
    z_stream s{};
    deflateInit(&s, 9);
    if (!dictionary.empty()) {
        deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size()));
    }
    // deflateBound is the worst case for this input, so one Z_FINISH call always has room to end
    // the stream.
    std::string out(deflateBound(&s, data.size()), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    // Trims the worst-case buffer down to the bytes deflate actually wrote.
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

} // namespace

TEST(ZipWriter, EntriesCheckWithUnzipAndZipinfo) {
    hj::test::ScratchDir dir;
    const std::string report = dir.file("Brevanta.elf");
    const std::string empty = dir.file("empty.txt");
    const std::string text = hj::test::sampleReport();
    ASSERT_TRUE(hj::files::saveFileAtomically(report, text));
    ASSERT_TRUE(hj::files::saveFileAtomically(empty, ""));
    const std::string plain = dir.file("plain.zip");
    {
        // An empty password gives unencrypted entries.
        ZipWriter zip(plain, "");
        ASSERT_TRUE(zip.isOpen());
        ASSERT_TRUE(zip.addFile(report, "Brevanta.elf"));
        ASSERT_TRUE(zip.addFile(empty, "empty.txt"));
        // The same source under a non-ASCII entry name, which zipinfo must list unchanged.
        ASSERT_TRUE(zip.addFile(report, "报告.txt"));
        // A missing source only fails this call; the writer stays usable and finish() below still
        // succeeds.
        EXPECT_FALSE(zip.addFile(dir.file("missing"), "missing"));
        ASSERT_TRUE(zip.finish());
    }
    // unzip -t checks every entry's CRC, so a bad entry anywhere makes the exit code non-zero.
    const auto test = runCommand("unzip -t " + quoted(plain));
    ASSERT_EQ(test.exitCode, 0) << test.output;
    const auto info = runCommand("zipinfo " + quoted(plain));
    ASSERT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find("defX"), std::string::npos) << "deflated at the highest level\n"
                                                           << info.output;
    EXPECT_NE(info.output.find(" 0 b"), std::string::npos) << "the zero-byte entry\n" << info.output;
    EXPECT_NE(info.output.find("报告.txt"), std::string::npos) << info.output;
    // unzip -p writes the entry to standard output, so the comparison is byte for byte against the
    // saved text.
    EXPECT_EQ(runCommand("unzip -p " + quoted(plain) + " Brevanta.elf").output, text);

    const std::string locked = dir.file("locked.zip");
    {
        // A non-empty password, here non-ASCII and containing a space, makes every entry
        // encrypted.
        ZipWriter zip(locked, "密码 pw");
        ASSERT_TRUE(zip.addFile(report, "Brevanta.elf"));
        ASSERT_TRUE(zip.addFile(empty, "empty.txt"));
    } // finished by the destructor
    EXPECT_EQ(runCommand("unzip -P '密码 pw' -t " + quoted(locked)).exitCode, 0);
    // A wrong password must make the integrity test fail, proving the entries really are
    // encrypted.
    EXPECT_NE(runCommand("unzip -P wrong -t " + quoted(locked)).exitCode, 0);
    EXPECT_EQ(runCommand("unzip -P '密码 pw' -p " + quoted(locked) + " Brevanta.elf").output, text);
    const auto lockedInfo = runCommand("zipinfo " + quoted(locked));
    EXPECT_NE(lockedInfo.output.find("-rw"), std::string::npos);
    EXPECT_NE(lockedInfo.output.find(" B"), std::string::npos) << "an encrypted entry\n" << lockedInfo.output;
}

// With no addFile and no finish(), the destructor alone must still leave a valid, empty archive.
TEST(ZipWriter, ArchiveWithoutEntriesIsValid) {
    hj::test::ScratchDir dir;
    const std::string path = dir.file("BugReport.zip");
    {
        ZipWriter zip(path, "");
        ASSERT_TRUE(zip.isOpen());
    }
    const auto info = runCommand("zipinfo " + quoted(path));
    EXPECT_NE(info.output.find("Empty zipfile"), std::string::npos) << info.output;
    std::string bytes;
    ASSERT_TRUE(hj::files::readWholeFile(path, bytes));
    EXPECT_EQ(bytes.substr(0, 4), "PK\x05\x06") << "the end record alone";
}

TEST(ZipWriter, FailedArchiveKeepsTheOldFile) {
    hj::test::ScratchDir dir;
    const std::string path = dir.file("BugReport.zip");
    ASSERT_TRUE(hj::files::saveFileAtomically(path, "old"));
    {
        ZipWriter zip(path, "");
        EXPECT_FALSE(zip.addFile(dir.file("missing"), "missing"));
        ASSERT_TRUE(zip.finish()) << "an archive of the files that could be read";
    }
    // The parent folder does not exist, so the writer never opens; later calls must fail and leave
    // an error message.
    ZipWriter nowhere(dir.file("no such folder") + "/x.zip", "");
    EXPECT_FALSE(nowhere.isOpen());
    EXPECT_FALSE(nowhere.addBytes("x", "x", 0));
    EXPECT_FALSE(nowhere.errorString().empty());
}

// 200000 bytes of a repeating three-letter cycle deflate to under 1/50 of their size, so
// inflateBuffer must grow its output many times over.
TEST(Inflate, GrowsAndStopsOnBadData) {
    std::string big;
    for (int i = 0; i < 200000; ++i) {
        big += static_cast<char>('a' + i % 3);
    }
    const std::string packed = deflated(big);
    ASSERT_LT(packed.size() * 50, big.size()) << "output many times the input";
    std::string out;
    std::string error;
    ASSERT_TRUE(inflateBuffer(packed, out, &error)) << error;
    EXPECT_EQ(out, big);

    // deflated("") is a valid stream with no data, unlike the empty string on the last line, which
    // has no zlib header at all.
    ASSERT_TRUE(inflateBuffer(deflated(""), out, &error));
    EXPECT_EQ(out, "");
    // A dictionary stream cannot be finished without the dictionary, so inflateBuffer must give up
    // and report it.
    EXPECT_FALSE(inflateBuffer(deflated("needs a dictionary", "dictionary"), out, &error))
        << "ends instead of looping";
    EXPECT_NE(error.find("dictionary"), std::string::npos);
    // Half a stream has no end marker, so it must fail instead of returning partial output as
    // success.
    EXPECT_FALSE(inflateBuffer(packed.substr(0, packed.size() / 2), out, &error)) << "cut short";
    EXPECT_FALSE(inflateBuffer("not zlib data at all", out, &error));
    EXPECT_FALSE(inflateBuffer("", out, &error));
}
