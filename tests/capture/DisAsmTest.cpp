// The disassembler and the instruction-length routines: a table of cases, and the
// lengths and mnemonics compared with objdump over fixture code that `as` assembles
// here for 32-bit and 64-bit mode.

#include "capture/DisAsm.h"
#include "AllocationCounter.h"
#include "capture/InstructionLength.h"
#include "support/RunCommand.h"
#include "support/ScratchDir.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace hj::capture;

namespace {

using hj::test::runCommand;

// Removes the spaces, then reads each pair of hex digits as one byte, so "8B 45F8" gives {0x8B,
// 0x45, 0xF8}. A last digit left without a partner is dropped, and empty text gives no bytes.
std::vector<std::uint8_t> hexBytes(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    std::string digits;
    for (char c : text) {
        if (c != ' ') {
            digits += c;
        }
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Disassembles the one instruction at the start of bytes, as if it sat at address. The text goes
// into a stack buffer of the disassembler's line capacity, and the string is built from it. When
// length is given, it receives the count of bytes consumed.
std::string line(const DisAsm& disasm, const std::vector<std::uint8_t>& bytes, std::uint64_t address,
                 std::size_t* length = nullptr) {
    char text[DisAsm::kLineCapacity];
    const std::size_t n = disasm.DisassembleLine(bytes.data(), bytes.size(), address, text, sizeof text);
    if (length != nullptr) {
        *length = n;
    }
    return text;
}

// Words objdump and we put before a mnemonic.
bool isPrefixWord(const std::string& word) {
    static const std::set<std::string> kWords = {"lock",   "rep",    "repz",   "repnz",  "repe",    "repne",
                                                 "data16", "data32", "addr16", "addr32", "cs",      "ds",
                                                 "es",     "fs",     "gs",     "ss",     "notrack", "bnd"};
    // Any word starting with "rex" counts as a prefix, which covers objdump's REX spellings as
    // well as the plain word.
    return kWords.count(word) > 0 || word.rfind("rex", 0) == 0;
}

// Skips the leading prefix words and returns the first word that is not one, so "rep movsd" and
// "lock inc dword ptr [eax]" give "movsd" and "inc".
std::string mnemonicOf(const std::string& text) {
    std::istringstream words(text);
    std::string word;
    while (words >> word && isPrefixWord(word)) {
    }
    return word;
}

// Spellings that differ only in form: the string instructions objdump writes without
// their size letter, and its name for a move of a 64-bit immediate or offset.
bool sameMnemonic(const std::string& ours, const std::string& theirs) {
    // objdump writes "movabs" for the same instructions we write as "mov", such as a move with a
    // 64-bit immediate.
    if (ours == theirs || (ours == "mov" && theirs == "movabs")) {
        return true;
    }
    // objdump adds the operand size to the descriptor-table instructions.
    static const std::set<std::string> kTables = {"sgdt", "sidt", "lgdt", "lidt"};
    // For example, ours "sgdt" matches objdump's "sgdtd" or "sgdtw", but not another suffix.
    if (kTables.count(ours) > 0 && (theirs == ours + "d" || theirs == ours + "w")) {
        return true;
    }
    static const std::set<std::string> kStrings = {"movs", "cmps", "stos", "lods", "scas", "ins", "outs"};
    // ours must be theirs plus exactly one size letter from b, w, d or q: "movsd" matches "movs",
    // while "movsx" or "movsdq" do not.
    return kStrings.count(theirs) > 0 && ours.size() == theirs.size() + 1 && ours.rfind(theirs, 0) == 0 &&
           std::string("bwdq").find(ours.back()) != std::string::npos;
}

// One instruction row of an objdump listing: its address, the bytes it shows and the text after
// them.
struct PeerLine {
    std::uint64_t address = 0;
    std::vector<std::uint8_t> bytes;
    std::string text;
};

// Assembles a fixture with `as` and reads objdump's Intel-syntax listing of it.
std::vector<PeerLine> objdumpFixture(const char* fixture, bool bits64, const hj::test::ScratchDir& scratch) {
    const std::string source = (hj::test::fixtureDir("capture") / fixture).string();
    const std::string object = scratch.file("fixture.o");
    // stderr is redirected into the captured output, so any message from `as` makes the result
    // non-empty and fails the check below.
    const std::string assembled = runCommand(std::string("as ") + (bits64 ? "--64" : "--32") + " -o '" +
                                             object + "' '" + source + "' 2>&1");
    EXPECT_EQ(assembled, "") << "as failed";
    // A width of 16 keeps every byte of one instruction on a single row, so no continuation rows
    // have to be joined.
    std::istringstream listing(runCommand("objdump -d -M intel --insn-width=16 '" + object + "'"));
    std::vector<PeerLine> lines;
    std::string row;
    while (std::getline(listing, row)) {
        const std::size_t colon = row.find(":\t");
        const std::size_t tab = colon == std::string::npos ? colon : row.find('\t', colon + 2);
        // Keeps only rows of the form "  address:\tbytes\ttext". The address part must be all
        // spaces and hex digits up to the first ":\t", and a second tab must follow. Headers,
        // labels and rows without a text column are dropped.
        if (tab == std::string::npos || row.find_first_not_of(" 0123456789abcdef") != colon) {
            continue;
        }
        PeerLine p;
        p.address = std::stoull(row.substr(0, colon), nullptr, 16);
        p.bytes = hexBytes(row.substr(colon + 2, tab - colon - 2));
        p.text = row.substr(tab + 1);
        lines.push_back(p);
    }
    return lines;
}

void compareWithObjdump(const char* fixture, CpuMode mode, std::size_t atLeast) {
    hj::test::ScratchDir scratch;
    const std::vector<PeerLine> peer = objdumpFixture(fixture, mode == CpuMode::Bits64, scratch);
    // A lower bound on rows, so that a failed assembly or an empty listing cannot pass with
    // nothing compared.
    EXPECT_GE(peer.size(), atLeast);
    const DisAsm disasm(mode);
    std::set<unsigned> oneByte, twoByte;
    std::size_t shown = 0;
    for (const PeerLine& p : peer) {
        // objdump's "(bad)" rows have no agreed text, so they are not compared or counted.
        if (p.text.find("(bad)") != std::string::npos) {
            continue;
        }
        std::size_t length = 0;
        const std::string ours = line(disasm, p.bytes, p.address, &length);
        const std::string theirs = mnemonicOf(p.text);
        // The count goes up on every mismatch in length or mnemonic, because && evaluates shown++
        // only then. Only the first 30 are reported, so that a broken decoder does not flood the
        // output. The final check still sees the total.
        if ((length != p.bytes.size() || !sameMnemonic(mnemonicOf(ours), theirs)) && shown++ < 30) {
            ADD_FAILURE() << std::hex << p.address << ": objdump " << p.bytes.size() << " '" << p.text
                          << "'\n"
                          << std::string(std::to_string(p.address).size() + 2, ' ') << "ours    " << length
                          << " '" << ours << "'";
        }
        DecodedInstruction d;
        // Records which opcode each instruction used, keyed as map << 8 | opcode. Map 0 counts as
        // one-byte, and every other map goes into twoByte.
        decodeInstruction(p.bytes.data(), p.bytes.size(), mode, d);
        (d.map == 0 ? oneByte : twoByte).insert(d.map << 8 | d.opcode);
    }
    EXPECT_EQ(shown, 0u);
    // The fixtures walk the maps: most one-byte opcodes and a good part of 0F.
    EXPECT_GT(oneByte.size(), mode == CpuMode::Bits32 ? 200u : 150u);
    EXPECT_GT(twoByte.size(), mode == CpuMode::Bits32 ? 200u : 120u);
}

// objdump's line for raw bytes: its length and text.
PeerLine objdumpBytes(const std::vector<std::uint8_t>& bytes, bool bits64,
                      const hj::test::ScratchDir& scratch) {
    // objdump reads the bytes from a file, so they are written to a scratch file first. Every call
    // reuses the same name.
    const std::string file = scratch.file("bytes.bin");
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // -b binary with -m reads the raw file as code of the chosen architecture, from offset 0.
    std::istringstream listing(runCommand(std::string("objdump -D -b binary -M intel --insn-width=16 -m ") +
                                          (bits64 ? "i386:x86-64" : "i386") + " '" + file + "'"));
    std::string row;
    while (std::getline(listing, row)) {
        const std::size_t colon = row.find(":\t");
        const std::size_t tab = colon == std::string::npos ? colon : row.find('\t', colon + 2);
        if (tab != std::string::npos && row.find_first_not_of(" 0123456789abcdef") == colon) {
            // Only the first instruction row is returned. Its address is left at 0 rather than
            // parsed.
            return {0, hexBytes(row.substr(colon + 2, tab - colon - 2)), row.substr(tab + 1)};
        }
    }
    // When no row matches, the result is empty, with no bytes and no text.
    return {};
}

// The registers a line names, in order, spelt as objdump spells them (our control,
// debug and test registers "C0", "D7", "T6" are its "cr0", "dr7", "tr6").
std::vector<std::string> registersNamed(const std::string& text) {
    // The general-purpose register names. Numbered registers (r8, cr0, xmm17) are recognised by
    // pattern in flush.
    static const std::set<std::string> kNames = {
        "rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi", "eax", "ecx", "edx", "ebx", "esp",
        "ebp", "esi", "edi", "ax",  "cx",  "dx",  "bx",  "sp",  "bp",  "si",  "di",  "al",  "cl",
        "dl",  "bl",  "ah",  "ch",  "dh",  "bh",  "spl", "bpl", "sil", "dil", "rip", "eip"};
    std::vector<std::string> out;
    std::string word;
    const auto flush = [&] {
        // A name followed by a number only.
        const auto numbered = [&](std::size_t letters) {
            // True when the word has more than letters characters and everything after the first
            // letters characters is a digit. For example, "c0" with 1 passes, while "r8d" with 1
            // fails on 'd'.
            return word.size() > letters &&
                   word.find_first_not_of("0123456789", letters) == std::string::npos;
        };
        const std::string head = word.substr(0, 3);
        // Our one-letter control, debug and test names are rewritten to objdump's: "c0" from "C0"
        // becomes "cr0", "t6" becomes "tr6".
        if (numbered(1) && (word[0] == 'c' || word[0] == 'd' || word[0] == 't')) {
            out.push_back(word.substr(0, 1) + "r" + word.substr(1));
        } else if (kNames.count(word) > 0 || (numbered(1) && word[0] == 'r') ||
                   (numbered(2) && word[1] == 'r' && (word[0] == 'c' || word[0] == 'd' || word[0] == 't')) ||
                   (numbered(3) && (head == "xmm" || head == "ymm" || head == "zmm"))) {
            out.push_back(word);
        }
        word.clear();
    };
    // The words after the mnemonic.
    const std::string spaced = text.substr(std::min(text.size(), text.find(' ')));
    for (char c : spaced) {
        // Letters and digits build a word in lower case. Any other character ends the word, which
        // also splits "[r9+$08]" into "r9" and "08".
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            flush();
        }
    }
    // Flushes a word that runs to the end of the text.
    flush();
    return out;
}

} // namespace

TEST(DisAsm, LinesOfTheTable) {
    // Each case decodes the bytes at address and expects the exact text and the number of bytes
    // consumed. Branch targets are absolute: at 0x401000, E8 with displacement 0x10 gives 0x401000
    // + 5 + 0x10 = 0x401015.
    const struct {
        CpuMode mode;
        const char* bytes;
        std::uint64_t address;
        const char* text;
        std::size_t length;
    } cases[] = {
        // 32-bit code
        {CpuMode::Bits32, "8B45F8", 0, "mov     eax, [ebp-$08]", 3},
        {CpuMode::Bits32, "E810000000", 0x401000, "call    $00401015", 5},
        {CpuMode::Bits32, "0F04", 0, "???", 2},
        {CpuMode::Bits32, "0118", 0, "add     [eax], ebx", 2},
        {CpuMode::Bits32, "0412", 0, "add     al, $12", 2},
        {CpuMode::Bits32, "0578563412", 0, "add     eax, $12345678", 5},
        {CpuMode::Bits32, "66053412", 0, "add     ax, $1234", 4},
        {CpuMode::Bits32, "06", 0, "push    es", 1},
        {CpuMode::Bits32, "0F02C3", 0, "lar     eax, bx", 3},
        {CpuMode::Bits32, "D8ED", 0, "fsubr   st(0), st(5)", 2},
        {CpuMode::Bits32, "DD1C24", 0, "fstp    qword ptr [esp]", 3},
        {CpuMode::Bits32, "D9E0", 0, "fchs", 2},
        {CpuMode::Bits32, "C70001000000", 0, "mov     dword ptr [eax], $00000001", 6},
        {CpuMode::Bits32, "0FB603", 0, "movzx   eax, byte ptr [ebx]", 3},
        {CpuMode::Bits32, "64A100000000", 0, "mov     eax, fs:[$00000000]", 6},
        {CpuMode::Bits32, "8B048D00104000", 0, "mov     eax, [ecx*4+$00401000]", 7},
        {CpuMode::Bits32, "8B4C2404", 0, "mov     ecx, [esp+$04]", 4},
        {CpuMode::Bits32, "8B8500FFFFFF", 0, "mov     eax, [ebp-$00000100]", 6},
        {CpuMode::Bits32, "678B4610", 0, "mov     eax, [bp+$10]", 4},
        {CpuMode::Bits32, "F3A5", 0, "rep movsd", 2},
        {CpuMode::Bits32, "F0FF00", 0, "lock inc dword ptr [eax]", 3},
        {CpuMode::Bits32, "C3", 0, "ret", 1},
        {CpuMode::Bits32, "C20800", 0, "ret     $0008", 3},
        {CpuMode::Bits32, "C8100000", 0, "enter   $0010, $00", 4},
        {CpuMode::Bits32, "9A785634123412", 0, "call    $1234:$12345678", 7},
        {CpuMode::Bits32, "A100104000", 0, "mov     eax, [$00401000]", 5},
        {CpuMode::Bits32, "0F20C0", 0, "mov     eax, C0", 3},
        {CpuMode::Bits32, "0F21F8", 0, "mov     eax, D7", 3},
        {CpuMode::Bits32, "0F6FC1", 0, "movq    MM0, MM1", 3},
        {CpuMode::Bits32, "660F6FC1", 0, "movdqa  xmm0, xmm1", 4},
        {CpuMode::Bits32, "F20F5803", 0, "addsd   xmm0, qword ptr [ebx]", 4},
        {CpuMode::Bits32, "0FC2C101", 0, "cmpltps xmm0, xmm1", 4},
        {CpuMode::Bits32, "F6C301", 0, "test    bl, $01", 3},
        {CpuMode::Bits32, "F7D8", 0, "neg     eax", 2},
        {CpuMode::Bits32, "D1E0", 0, "shl     eax, 1", 2},
        {CpuMode::Bits32, "0F1F440000", 0, "nop     dword ptr [eax+eax+$00]", 5},
        {CpuMode::Bits32, "8B", 0, "DB      $8B", 1}, // the bytes run out
        {CpuMode::Bits32, "D6", 0, "DB      $D6", 1}, // cannot start an instruction
        {CpuMode::Bits32, "FE38", 0, "???", 2},       // a group row without an instruction
        // 64-bit code
        {CpuMode::Bits64, "4889E5", 0, "mov     rbp, rsp", 3},
        {CpuMode::Bits64, "48B88877665544332211", 0, "mov     rax, $1122334455667788", 10},
        {CpuMode::Bits64, "488B0510000000", 0x1000, "mov     rax, [rip+$00000010]", 7},
        {CpuMode::Bits64, "4D8B4108", 0, "mov     r8, [r9+$08]", 4},
        {CpuMode::Bits64, "468B04A0", 0, "mov     r8d, [rax+r12*4]", 4},
        {CpuMode::Bits64, "41FFD3", 0, "call    r11", 3},
        {CpuMode::Bits64, "FF2425E8030000", 0, "jmp     qword ptr [$000003E8]", 7},
        {CpuMode::Bits64, "4863C7", 0, "movsxd  rax, edi", 3},
        {CpuMode::Bits64, "40B601", 0, "mov     sil, $01", 3},
        {CpuMode::Bits64, "4150", 0, "push    r8", 2},
        {CpuMode::Bits64, "E8FBFFFFFF", 0x1000, "call    $0000000000001000", 5},
        {CpuMode::Bits64, "F30F1EFA", 0, "endbr64", 4},
        {CpuMode::Bits64, "F3480FB8C3", 0, "popcnt  rax, rbx", 5},
        {CpuMode::Bits64, "C5F877", 0, "vzeroupper", 3},
        {CpuMode::Bits64, "C5FDEFC0", 0, "vpxor   ymm0, ymm0, ymm0", 4},
        {CpuMode::Bits64, "C5FE6F07", 0, "vmovdqu ymm0, [rdi]", 4},
        {CpuMode::Bits64, "06", 0, "DB      $06", 1},
        {CpuMode::Bits64, "0F05", 0, "syscall", 2},
    };
    for (const auto& c : cases) {
        std::size_t length = 0;
        // The bytes are streamed with a failure so that the failing case can be told apart.
        EXPECT_EQ(line(DisAsm(c.mode), hexBytes(c.bytes), c.address, &length), c.text) << c.bytes;
        EXPECT_EQ(length, c.length) << c.bytes;
    }
}

// Register operands that the ModRM mod field or the EVEX prefix bits pick in ways the
// opcode tables do not show: each line as we write it, its length and the registers it
// names as objdump finds them.
TEST(DisAsm, RegisterOperandsAsObjdumpNamesThem) {
    const struct {
        CpuMode mode;
        const char* bytes;
        const char* text;
    } cases[] = {
        // Moves to and from control, debug and test registers ignore mod: the r/m field
        // names a register, and no SIB byte or displacement follows.
        {CpuMode::Bits32, "0F2000", "mov     eax, C0"},
        {CpuMode::Bits32, "0F2044", "mov     esp, C0"},
        {CpuMode::Bits32, "0F2285", "mov     C0, ebp"},
        {CpuMode::Bits32, "0F210C", "mov     esp, D1"},
        {CpuMode::Bits32, "0F237F", "mov     D7, edi"},
        {CpuMode::Bits32, "0F2400", "mov     eax, T0"},
        {CpuMode::Bits32, "0F2645", "mov     T0, ebp"},
        {CpuMode::Bits64, "0F2000", "mov     rax, C0"},
        {CpuMode::Bits64, "410F2044", "mov     r12, C0"},
        {CpuMode::Bits64, "440F2205", "mov     C8, rbp"},
        {CpuMode::Bits64, "0F2398", "mov     D3, rax"},
        // EVEX: R' adds 16 to the ModRM reg register, X to a ModRM register operand,
        // V' to the vvvv register.
        {CpuMode::Bits64, "62E1F520EF0F", "vpxor   ymm17, ymm17, [rdi]"},
        {CpuMode::Bits64, "6281F528EFC9", "vpxor   ymm17, ymm1, ymm25"},
        {CpuMode::Bits64, "6291DD00EFDF", "vpxor   xmm3, xmm20, xmm31"},
        {CpuMode::Bits64, "62A17540FEC2", "vpaddd  zmm16, zmm17, zmm18"},
        {CpuMode::Bits64, "6291744858C6", "vaddps  zmm0, zmm1, zmm30"},
        {CpuMode::Bits64, "62716D28EF0F", "vpxor   ymm9, ymm2, [rdi]"},
        {CpuMode::Bits64, "6261FE486F00", "vmovdqu zmm24, [rax]"},
    };
    // One scratch directory serves every case, because objdumpBytes overwrites its file each time.
    hj::test::ScratchDir scratch;
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> bytes = hexBytes(c.bytes);
        std::size_t length = 0;
        const std::string ours = line(DisAsm(c.mode), bytes, 0, &length);
        EXPECT_EQ(ours, c.text) << c.bytes;
        const PeerLine theirs = objdumpBytes(bytes, c.mode == CpuMode::Bits64, scratch);
        // The byte count that objdump shows is the length it decoded. Ours must match it.
        EXPECT_EQ(length, theirs.bytes.size()) << c.bytes << ": objdump '" << theirs.text << "'";
        // Registers are compared by name and order, so a different spelling of the rest of the
        // operands does not fail the case.
        EXPECT_EQ(registersNamed(ours), registersNamed(theirs.text))
            << c.bytes << ": ours '" << ours << "', objdump '" << theirs.text << "'";
    }
}

TEST(DisAsm, NamesTargetsAndAddresses) {
    DisAsm disasm(CpuMode::Bits64);
    // The first namer's context is null, so the second registration has to replace it. If it were
    // still called, it would dereference null.
    disasm.setAddressNamer(
        [](void* context, std::uint64_t address, char* out, std::size_t capacity) {
            ++*static_cast<int*>(context);
            return std::snprintf(out, capacity, "name of %llx", static_cast<unsigned long long>(address)) > 0;
        },
        nullptr);
    int calls = 0;
    disasm.setAddressNamer(
        [](void* context, std::uint64_t address, char* out, std::size_t capacity) {
            ++*static_cast<int*>(context);
            // Names only 0x1017, the RIP-relative target of the first line: 0x1000 + 7 + 0x10.
            return address == 0x1017 && std::snprintf(out, capacity, "g_value") > 0;
        },
        &calls);
    EXPECT_EQ(line(disasm, hexBytes("488B0510000000"), 0x1000), "mov     rax, [rip+$00000010]  // g_value");
    // The call target 0x1000 is offered, but the namer declines it, so no comment is appended.
    EXPECT_EQ(line(disasm, hexBytes("E8FBFFFFFF"), 0x1000), "call    $0000000000001000");
    EXPECT_EQ(line(disasm, hexBytes("4889E5"), 0x1000), "mov     rbp, rsp");
    // One call each for the first two lines. The third line has only registers and asks for
    // nothing.
    EXPECT_EQ(calls, 2) << "asked once for each address, never for registers";
}

TEST(DisAsm, AgreesWithObjdumpIn32BitCode) {
    compareWithObjdump("x86-32.s", CpuMode::Bits32, 550);
}

TEST(DisAsm, AgreesWithObjdumpIn64BitCode) {
    compareWithObjdump("x86-64.s", CpuMode::Bits64, 300);
}

TEST(DisAsm, AnyBytesGiveALineWithoutAllocating) {
    // A linear congruential generator with a fixed seed, so every run feeds the same 40000 byte
    // sequences.
    std::uint32_t state = 7;
    char text[DisAsm::kLineCapacity];
    hj::test::AllocationCounter counter;
    for (int i = 0; i < 40000; ++i) {
        std::uint8_t bytes[15];
        for (auto& b : bytes) {
            state = state * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(state >> 16);
        }
        // From 1 to 15 bytes are available, so both truncated and full-length instructions are
        // exercised.
        const std::size_t available = 1 + (state >> 8) % 15;
        const DisAsm disasm(i % 2 == 0 ? CpuMode::Bits32 : CpuMode::Bits64);
        const std::size_t length = disasm.DisassembleLine(bytes, available, 0x401000, text, sizeof text);
        // For any input, at least one byte is consumed and never more than were offered, and the
        // text is terminated inside the buffer.
        ASSERT_GE(length, 1u);
        ASSERT_LE(length, available);
        ASSERT_LT(std::strlen(text), sizeof text);
    }
    // The counter spans every call above, so a single heap allocation in any decode fails the
    // test.
    EXPECT_EQ(counter.count(), 0);
    // A short buffer is cut, never overrun.
    char small[8];
    DisAsm(CpuMode::Bits32).DisassembleLine(hexBytes("C70001000000").data(), 6, 0, small, sizeof small);
    // The mnemonic is padded to eight columns, and an eight-byte buffer holds only seven
    // characters and the terminator, so the text stops in the padding.
    EXPECT_STREQ(small, "mov    ");
}

TEST(DisAsm, LiveCodeAndUnreadableAddresses) {
    static const std::uint8_t code[] = {0x48, 0x89, 0xE5, 0xC3};
    char text[DisAsm::kLineCapacity];
    // The default mode must read 48 as a REX prefix, that is 64-bit, for the expected text to
    // hold.
    const DisAsm disasm;
    // This overload reads the instruction straight from process memory at the given address.
    EXPECT_EQ(disasm.DisassembleLine(reinterpret_cast<std::uintptr_t>(code), text, sizeof text), 3u);
    EXPECT_STREQ(text, "mov     rbp, rsp");
    // Address 16 cannot be read, so one byte is reported with no value shown.
    EXPECT_EQ(disasm.DisassembleLine(std::uintptr_t(16), text, sizeof text), 1u);
    EXPECT_STREQ(text, "DB      ??");
}

TEST(InstructionLength, ProcedureEndsOnlyAtReturns) {
    // les, lds, mov byte, mov dword, enter, leave (C4-C9) are no returns; retf (CA) is.
    static const std::uint8_t code32[] = {0xC4, 0x03, 0xC5, 0x03, 0xC6, 0x00, 0x01, 0xC7, 0x00, 0x01, 0x00,
                                          0x00, 0x00, 0xC8, 0x10, 0x00, 0x00, 0xC9, 0xCA, 0x04, 0x00, 0xCC};
    // The lengths are 2 + 2 + 3 + 6 + 4 + 1 + 3 = 21. The count stops after the retf and leaves
    // out the CC that follows.
    EXPECT_EQ(GetProcedureSize(code32, 100, CpuMode::Bits32), 21u);
    static const std::uint8_t code64[] = {0x55, 0x48, 0x89, 0xE5, 0xC9, 0xC3, 0xCC};
    // push 1, mov 3, leave 1, ret 1: 6 bytes, again ending at the return.
    EXPECT_EQ(GetProcedureSize(code64, 100, CpuMode::Bits64), 6u);
    static const std::uint8_t retf[] = {0x66, 0xCB};
    EXPECT_EQ(GetProcedureSize(retf, 2, CpuMode::Bits64), 2u);
    static const std::uint8_t nops[] = {0x90, 0x90, 0x90, 0xC3};
    // Only three of the four bytes may be scanned, so the ret is out of reach and the result is 1,
    // not 3.
    EXPECT_EQ(GetProcedureSize(nops, 3), 1u) << "no return within the size";
    EXPECT_EQ(GetProcedureSize(nops, 0), 0u);

    DecodedInstruction info;
    // Without a size, the bytes are read from memory. Here they are 48 89 E5.
    EXPECT_TRUE(GetInstructionLength(code64 + 1, info));
    EXPECT_EQ(info.length, 3u);
    // An unknown opcode fails, but the length still covers the two bytes it was read from.
    EXPECT_FALSE(GetInstructionLength(hexBytes("0F04").data(), 2, info)) << "unknown opcode";
    EXPECT_EQ(info.length, 2u);
    // An unreadable address fails with a length of 1, as in the disassembler.
    EXPECT_FALSE(GetInstructionLength(reinterpret_cast<const void*>(16), info)) << "unreadable";
    EXPECT_EQ(info.length, 1u);
    // What the code hooks relocate: a near call's displacement, a RIP-relative operand.
    ASSERT_TRUE(GetInstructionLength(hexBytes("E8FBFFFFFF").data(), 5, info));
    EXPECT_TRUE(info.relative);
    // The displacement follows the E8 opcode byte, and the target is 0x1000 + 5 - 5 = 0x1000.
    EXPECT_EQ(info.immOffset, 1u);
    EXPECT_EQ(info.branchTarget(0x1000), 0x1000u);
    ASSERT_TRUE(GetInstructionLength(hexBytes("488B0510000000").data(), 7, info));
    EXPECT_TRUE(info.ripRelative);
    // The displacement starts after the REX, opcode and ModRM bytes, at offset 3.
    EXPECT_EQ(info.dispOffset, 3u);
    EXPECT_EQ(info.displacement, 0x10);
}
