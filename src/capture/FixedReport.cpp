/*
 * Builds the fixed-layout text report of a handling into a caller's buffer, and writes plain stack
 * lines to a descriptor, with no allocation of its own. Text goes through FixedText into bounded
 * buffers; the larger ones are the static g_scratch, shared by the report's helpers and
 * writeStackLines, so only one of them may run at a time. The report has a General part of titled
 * groups of numbered rows, then a framed call stack table and a framed modules table. Each table
 * is sized in a first pass over its cells and written in a second, with the snapshot functions
 * giving module paths and load bases and defaultCustomText giving the captions.
 */
#include "capture/FixedReport.h"

#include "capture/CrashPath.h"
#include "capture/Dispatcher.h"
#include "capture/ModuleSnapshot.h"
#include "capture/TrapConsts.h"
#include "capture/TrapSupport.h"

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace hj::capture {

namespace {

// Report lines end in CR LF; writeStackLines uses a bare LF instead.
constexpr std::string_view kCrLf = "\r\n";
// A stored report ends with three line breaks.
constexpr std::string_view kReportEnd = "\r\n\r\n\r\n";
// Frames shown of a deeper stack: its top and its bottom, the rest counted.
constexpr std::size_t kTopFrames = 192;
// With 300 frames, frames 0-191 and 236-299 show, and one row for the 44 between stands before
// frame 236.
constexpr std::size_t kBottomFrames = 64;
constexpr std::size_t kPathBytes = 4096;

// The larger buffers live here, not on the stack: a fault handler may run on the small
// stack of its own, after a stack overflow. One user at a time: the handling's.
struct Scratch {
    char path[kPathBytes];
    char module[kPathBytes];
    char program[kPathBytes];
    char cell[kPathBytes];
    // Room for a stack line: two blanks, the address, the module's file name and its offset.
    char line[kPathBytes + 64];
};
Scratch g_scratch;

// Columns a text takes in a fixed-pitch font: wide (Chinese) characters take two.
std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    // Walks UTF-8 by lead byte: below 0x80 one byte, 0xC0-0xDF two, 0xE0-0xEF three, 0xF0 and up
    // four; a stray continuation byte counts as one column.
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A sequence cut at the end counts byte by byte, one column each, so no read goes past the
        // text.
        if (i + length > text.size()) {
            length = 1;
        }
        // Every four-byte character counts as wide; a three-byte one only inside the listed
        // ranges, and a two-byte one never.
        bool wide = length == 4;
        if (length == 3) {
            // Decodes the code point: "中" (E4 B8 AD) gives 0x4E2D, inside 0x2E80-0xA4CF, so it
            // takes two columns.
            const unsigned code = (lead & 0x0Fu) << 12 |
                                  (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
                                  (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                   (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                   (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                   (code >= 0xFFE0 && code <= 0xFFE6);
        }
        width += wide ? 2 : 1;
        i += length;
    }
    return width;
}

void pad(FixedText& out, std::string_view text, std::size_t width) {
    out.add(text);
    // A text wider than the width is not cut; it pushes the rest of the row to the right.
    for (std::size_t used = displayWidth(text); used < width; ++used) {
        out.add(" ");
    }
}

void repeat(FixedText& out, char c, std::size_t count) {
    char run[64];
    // The bytes go out in runs of at most 64: 150 dashes are written as 64, 64 and 22.
    std::memset(run, c, sizeof run);
    while (count > 0) {
        const std::size_t n = count < sizeof run ? count : sizeof run;
        out.add(std::string_view(run, n));
        count -= n;
    }
}

std::string_view fileNameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // "/usr/lib/libx.so" gives "libx.so"; a text with no slash comes back whole.
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view folderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // "/usr/lib/libx.so" gives "/usr/lib", "/libx.so" gives "/", and a bare name gives an empty
    // text.
    return slash == std::string_view::npos ? std::string_view()
           : slash == 0                    ? path.substr(0, 1)
                                           : path.substr(0, slash);
}

// "Sun, 13 Dec 2026 19:56:42 +0000": the time in UTC, worked out by hand (the local time
// zone takes locks).
void addDate(FixedText& out, std::time_t when) {
    // Starts at Thursday, the weekday of day 0, 1 Jan 1970.
    static constexpr const char* kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const long long seconds = static_cast<long long>(when);
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // The division truncates toward zero before 1970: -1 second gives days 0 and rest -1, moved
    // here to day -1 at 86399, that is 31 Dec 1969 23:59:59, a Wednesday.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const char* weekday = kDays[((days % 7) + 7) % 7];
    // Days since 1970-01-01 to a civil date.
    long long z = days + 719468;
    // Counts in 400-year eras from 1 March, so January and February belong to the next year; for
    // day 0: z 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, giving day 1, month 1 and year
    // 369 + 1600 + 1 = 1970.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // Writes the last two digits, zero-padded: 7 gives "07".
    const auto two = [&](long long value) {
        char digits[3] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10),
                          '\0'};
        out.add(digits);
    };
    out.add(weekday).add(", ");
    two(day);
    out.add(" ").add(kMonths[month - 1]).add(" ").addNumber(year).add(" ");
    two(rest / 3600);
    out.add(":");
    two(rest / 60 % 60);
    out.add(":");
    two(rest % 60);
    out.add(" +0000");
}

// The name the system keeps for a thread of this process.
void threadName(pid_t threadId, char* out, std::size_t capacity) {
    // The name stays empty when the comm file cannot be opened or read.
    out[0] = '\0';
    char path[64];
    FixedText(path, sizeof path).add("/proc/self/task/").addNumber(threadId).add("/comm");
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // One read of at most capacity - 1 bytes, which leaves room for the zero; the trailing line
    // break of the file is then cut off.
    const ssize_t n = ::read(fd, out, capacity - 1);
    ::close(fd);
    std::size_t length = n > 0 ? static_cast<std::size_t>(n) : 0;
    while (length > 0 && (out[length - 1] == '\n' || out[length - 1] == '\r')) {
        --length;
    }
    out[length] = '\0';
}

// The frames shown: all of a short stack; of a deeper one its top and its bottom.
struct FrameWindow {
    const RawStack* stack = nullptr;
    std::size_t count() const { return stack != nullptr ? stack->count : 0; }
    bool shown(std::size_t i) const {
        // Every frame shows when the stack has at most 256; otherwise only the first 192 and the
        // last 64.
        return count() <= kTopFrames + kBottomFrames || i < kTopFrames || i >= count() - kBottomFrames;
    }
    // Frames left out just before frame i (the walk's own and this window's).
    std::size_t gapBefore(std::size_t i) const {
        // The walk records one run of skipped frames and the frame it stands before; at the first
        // bottom frame the window's own gap adds to it.
        std::size_t gap = stack->omitted != 0 && stack->omittedAt == i ? stack->omitted : 0;
        if (count() > kTopFrames + kBottomFrames && i == count() - kBottomFrames) {
            gap += count() - kTopFrames - kBottomFrames;
        }
        return gap;
    }
};

// The cells of frame i: its address, its module's file name and where it lies in it.
void frameCells(const RawStack& stack, std::size_t i, char (&address)[17], char (&module)[kPathBytes],
                char (&offset)[24]) {
    // The address cell is always filled; the module and offset cells stay empty when the address
    // lies in no module of the snapshot.
    const std::uintptr_t at = stack.addresses[i];
    FixedText(address, sizeof address).addAddress(at);
    ModuleHandle handle = 0;
    char* const path = g_scratch.path;
    module[0] = '\0';
    offset[0] = '\0';
    if (snapshotModuleOf(reinterpret_cast<const void*>(at), handle, path, kPathBytes)) {
        FixedText(module, sizeof module).add(fileNameOf(path));
        char hex[17];
        formatAddress(at - handle, hex);
        // Leading zeros are dropped, keeping at least one digit: an offset of 0x1a2b gives
        // "+0x1a2b", and 0 gives "+0x0".
        std::size_t first = 0;
        while (first < 15 && hex[first] == '0') {
            ++first;
        }
        FixedText(offset, sizeof offset).add("+0x").add(hex + first);
    }
}

// 1 gives "<1 frame left out>", 44 gives "<44 frames left out>".
void gapCell(char (&cell)[64], std::size_t frames) {
    FixedText(cell, sizeof cell)
        .add("<")
        .addNumber(static_cast<long long>(frames))
        .add(frames == 1 ? " frame" : " frames")
        .add(" left out>");
}

// A framed table's rule, its heads and the widths of the columns, as the report writes
// them: each column as wide as its widest cell, at least 8 and at least its head.
struct Table {
    // A table of more columns has no width slot for them.
    static constexpr std::size_t kMaxColumns = 8;
    std::size_t columns = 0;
    std::size_t widths[kMaxColumns] = {};
    std::size_t total = 0; // the rule's length

    void fit(std::size_t column, std::string_view cell) {
        const std::size_t w = displayWidth(cell);
        if (w > widths[column]) {
            widths[column] = w;
        }
    }
    // The rule spans a bar before each column, the widths and a last bar: six columns of 8 give
    // 55. A wider header line widens the last column: a 70-column header makes the rule 72 and the
    // last column 17 wider.
    void finish(std::size_t longestHeader) {
        total = 1;
        for (std::size_t i = 0; i < columns; ++i) {
            total += widths[i] + 1;
        }
        if (longestHeader + 2 > total) {
            widths[columns - 1] += longestHeader + 2 - total;
            total = longestHeader + 2;
        }
    }
    void rule(FixedText& out) const {
        repeat(out, '-', total);
        out.add(kCrLf);
    }
    void row(FixedText& out, const std::string_view* cells) const {
        out.add("|");
        for (std::size_t i = 0; i < columns; ++i) {
            pad(out, cells[i], widths[i]);
            out.add("|");
        }
        out.add(kCrLf);
    }
    void header(FixedText& out, std::string_view text) const {
        out.add("|");
        // The header line fills the inside of the frame, the rule's length less the two bars.
        pad(out, text, total - 2);
        out.add("|").add(kCrLf);
    }
    void title(FixedText& out, std::string_view text, const std::string_view* heads) const {
        out.add(text).add(":").add(kCrLf);
        // The dashes under the title cover it and its colon.
        repeat(out, '-', displayWidth(text) + 1);
        out.add(kCrLf);
        rule(out);
        row(out, heads);
        rule(out);
    }
};

void callStackTable(FixedText& out, const ExceptionInfo& info) {
    std::string_view heads[6];
    Table table;
    table.columns = 6;
    for (std::size_t i = 0; i < 6; ++i) {
        // Each column starts at 8 and grows to its caption, then to its widest cell.
        heads[i] = defaultCustomText(92 + static_cast<int>(i));
        table.widths[i] = 8;
        table.fit(i, heads[i]);
    }
    char name[256];
    threadName(info.threadId, name, sizeof name);
    char header[512];
    FixedText line(header, sizeof header);
    // A missing thread name shows as "-"; the two fields after the thread id are written empty.
    line.add(defaultCustomText(99)).add(": ").add(name[0] != '\0' ? name : "-").add("; ");
    line.add(defaultCustomText(102)).add("=").addNumber(info.threadId).add("; ");
    line.add(defaultCustomText(103)).add("=; ").add(defaultCustomText(104)).add("=");
    if (info.mainThread) {
        line.add("; ").add(defaultCustomText(98));
    }

    const FrameWindow window{info.stack};
    char address[17];
    char(&module)[kPathBytes] = g_scratch.module;
    char offset[24];
    char gap[64];
    // Only the header line counts toward longestHeader; finish widens the last column for it.
    std::size_t longestHeader = displayWidth(line.text());
    for (std::size_t i = 0; i < window.count(); ++i) {
        // The first pass only measures, fitting the same cells the second pass writes; the two
        // loops must stay alike or rows overflow their columns.
        if (const std::size_t left = window.gapBefore(i); left != 0) {
            gapCell(gap, left);
            table.fit(4, gap);
        }
        if (!window.shown(i)) {
            continue;
        }
        // frameCells writes the module name into g_scratch.module and uses g_scratch.path on the
        // way, once per shown frame.
        frameCells(*info.stack, i, address, module, offset);
        table.fit(0, address);
        table.fit(1, module);
        table.fit(4, offset);
    }
    table.finish(longestHeader);

    table.title(out, defaultCustomText(8), heads);
    table.header(out, line.text());
    for (std::size_t i = 0; i < window.count(); ++i) {
        if (const std::size_t left = window.gapBefore(i); left != 0) {
            gapCell(gap, left);
            // A gap row carries its text in the offset column only.
            const std::string_view cells[6] = {"", "", "", "", gap, ""};
            table.row(out, cells);
        }
        if (!window.shown(i)) {
            continue;
        }
        frameCells(*info.stack, i, address, module, offset);
        // Columns 2, 3 and 5 stay empty for every frame.
        const std::string_view cells[6] = {address, module, "", "", offset, ""};
        table.row(out, cells);
    }
    table.rule(out);
}

void modulesTable(FixedText& out) {
    std::string_view heads[8];
    Table table;
    table.columns = 8;
    // The first seven captions are consecutive texts from text::ModulesHandle; the eighth is
    // fixed.
    for (std::size_t i = 0; i < 7; ++i) {
        heads[i] = defaultCustomText(text::ModulesHandle + static_cast<int>(i));
    }
    heads[7] = "Build ID";
    for (std::size_t i = 0; i < 8; ++i) {
        table.widths[i] = 8;
        table.fit(i, heads[i]);
    }
    char* const path = g_scratch.path;
    char handleText[17];
    char buildId[80];
    const std::size_t count = snapshotModuleCount();
    // Pass 0 measures every listed module; pass 1 writes the title with the finished widths, then
    // the same rows. A module that snapshotModuleAt does not give is left out of both passes.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            table.finish(0);
            table.title(out, defaultCustomText(10), heads);
        }
        for (std::size_t i = 0; i < count; ++i) {
            ModuleHandle handle = 0;
            if (!snapshotModuleAt(i, handle, path, kPathBytes)) {
                continue;
            }
            formatAddress(handle, handleText);
            // Without a build id the cell is empty.
            if (!snapshotModuleBuildId(i, buildId, sizeof buildId)) {
                buildId[0] = '\0';
            }
            const std::string_view cells[8] = {handleText, fileNameOf(path), "",     "", "",
                                               "",         folderOf(path),   buildId};
            if (pass == 0) {
                for (std::size_t c = 0; c < 8; ++c) {
                    table.fit(c, cells[c]);
                }
            } else {
                table.row(out, cells);
            }
        }
    }
    table.rule(out);
}

// One titled group of numbered rows, its ": " in one column and the dashes under its title
// as long as its longest line, as the report's General part writes it.
struct RowText {
    const char* id;
    int label;
    const char* value;
};

void group(FixedText& out, int title, const RowText* rows, std::size_t count) {
    std::size_t labelColumn = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // A label is two blanks, the id, a blank and the caption: id "2.10" with a 10-column
        // caption takes 17 columns.
        const std::size_t w =
            2 + std::strlen(rows[i].id) + 1 + displayWidth(defaultCustomText(rows[i].label));
        labelColumn = w > labelColumn ? w : labelColumn;
    }
    std::size_t longest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The widest row, with ": " adding 2, decides how many dashes go under the title.
        const std::size_t w = labelColumn + 2 + displayWidth(rows[i].value);
        longest = w > longest ? w : longest;
    }
    out.add(defaultCustomText(title)).add(":").add(kCrLf);
    repeat(out, '-', longest);
    for (std::size_t i = 0; i < count; ++i) {
        char label[256];
        FixedText(label, sizeof label)
            .add("  ")
            .add(rows[i].id)
            .add(" ")
            .add(defaultCustomText(rows[i].label));
        // Each row starts with its line break, so the dashes and the last row are closed by the
        // break after the loop.
        out.add(kCrLf);
        pad(out, label, labelColumn);
        out.add(": ").add(rows[i].value);
    }
    out.add(kCrLf);
}

// A value on one line: line breaks and other control characters become blanks.
void oneLine(char* text) {
    for (char* c = text; *c != '\0'; ++c) {
        // Every byte below 32 becomes a blank, tabs included; bytes of multibyte characters are
        // 0x80 or above and stay.
        if (static_cast<unsigned char>(*c) < 32) {
            *c = ' ';
        }
    }
}

} // namespace

std::size_t formatFixedReport(const ExceptionInfo& info, char* out, std::size_t capacity) {
    // Nothing is written to an empty buffer.
    if (capacity == 0) {
        return 0;
    }
    // Room for the end of a stored report, whatever is cut before it.
    const std::size_t body = capacity > kReportEnd.size() + 1 ? capacity - kReportEnd.size() : 1;
    FixedText text(out, body);
    text.add("FaultTrap ").add(kLibraryVersion).add(kCrLf).add(kCrLf);

    char* const program = g_scratch.program;
    program[0] = '\0';
    ModuleHandle handle = 0;
    // The module at index 0 of the snapshot is shown as the application by its file name; the
    // memmove shifts that name to the start, its zero with it. Without it the cell stays empty.
    if (snapshotModuleAt(0, handle, program, kPathBytes)) {
        std::memmove(program, fileNameOf(program).data(), fileNameOf(program).size() + 1);
    }
    const RowText application[] = {{"1.2", 39, program}};
    group(text, 37, application, 1);
    text.add(kCrLf);

    char date[64];
    FixedText dateText(date, sizeof date);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    addDate(dateText, now.tv_sec);
    // An address of 0 leaves the address cell empty.
    char address[17] = {};
    if (info.address != 0) {
        formatAddress(info.address, address);
    }
    char* const module = g_scratch.cell;
    module[0] = '\0';
    // The module cell stays empty when the address lies in no module of the snapshot.
    if (snapshotModuleOf(reinterpret_cast<const void*>(info.address), handle, module, kPathBytes)) {
        std::memmove(module, fileNameOf(module).data(), fileNameOf(module).size() + 1);
    }
    char type[sizeof info.className + 32];
    // An empty class name shows a fixed text instead.
    FixedText(type, sizeof type).add(info.className[0] != '\0' ? info.className : "Unknown exception type");
    char message[sizeof info.message + 8];
    FixedText messageText(message, sizeof message);
    messageText.add(info.message);
    oneLine(message);
    const std::string_view said(message, messageText.size());
    // A full stop is added unless the message already ends in one, ASCII or the ideographic "。";
    // an empty message becomes ".".
    if (said.empty() || (said.back() != '.' && !said.ends_with("。"))) {
        messageText.add(".");
    }
    // Row 2.10 always says the report could not be completed.
    const RowText exception[] = {{"2.1", 45, date},    {"2.2", 46, address},
                                 {"2.3", 47, module},  {"2.5", 49, type},
                                 {"2.6", 50, message}, {"2.10", 54, "The report could not be completed."}};
    group(text, 44, exception, std::size(exception));
    text.add(kCrLf);

    callStackTable(text, info);
    text.add(kCrLf).add(kCrLf);
    modulesTable(text);

    std::size_t used = text.size();
    // Text that reached the end of the body was cut: it falls back to the last CR LF, dropping the
    // partial line, or to nothing when there is none.
    if (used + 1 >= body) {
        // Cut: the last whole line stays.
        const std::string_view written(out, used);
        const std::size_t last = written.rfind(kCrLf);
        used = last == std::string_view::npos ? 0 : last;
    } else {
        // The table's last rule ends the text; the line breaks below end the report.
        while (used >= 2 && out[used - 2] == '\r' && out[used - 1] == '\n') {
            used -= 2;
        }
    }
    // The end goes after the kept text in both cases, then a zero; the returned size leaves the
    // zero out.
    std::memcpy(out + used, kReportEnd.data(), kReportEnd.size());
    used += kReportEnd.size();
    out[used] = '\0';
    return used;
}

void writeStackLines(int fd, const std::uintptr_t* addresses, std::size_t count) {
    char* const path = g_scratch.path;
    char* const line = g_scratch.line;
    for (std::size_t i = 0; i < count; ++i) {
        // Each line is built afresh in g_scratch.line: two blanks and the address, then, for an
        // address in a module, its file name and offset, as in " libx.so+0x1a2b".
        FixedText text(line, sizeof g_scratch.line);
        text.add("  ").addAddress(addresses[i]);
        ModuleHandle handle = 0;
        if (snapshotModuleOf(reinterpret_cast<const void*>(addresses[i]), handle, path, kPathBytes)) {
            char hex[17];
            formatAddress(addresses[i] - handle, hex);
            std::size_t first = 0;
            while (first < 15 && hex[first] == '0') {
                ++first;
            }
            text.add(" ").add(fileNameOf(path)).add("+0x").add(hex + first);
        }
        text.add("\n");
        std::size_t done = 0;
        // Loops over short writes; a failed or zero write drops the rest of this line, and the
        // next line is still tried.
        while (done < text.size()) {
            const ssize_t n = ::write(fd, line + done, text.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
}

} // namespace hj::capture
