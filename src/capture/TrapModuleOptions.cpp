/*
 * Holds one module's capture options, turns them into a byte stream and back, and keeps them in a
 * file. Setters, filter-list edits and bulk operations all end in changed(), which notifies only
 * when no BeginUpdate level is open and the options belong to the current module. StreamWriter and
 * StreamReader share a single field order through the streamOptions template, so the saved and
 * loaded layouts cannot drift apart. LoadFromStream parses into local copies and only then moves
 * them in through copyValues, so a damaged stream never leaves the options half-loaded. Log file
 * names are composed as pure strings first, and only then made absolute and checked on disk.
 */
#include "capture/TrapModuleOptions.h"

#include "capture/ModuleList.h"
#include "capture/TrapCore.h"
#include "capture/TrapSupport.h"
#include "files/AtomicSave.h"
#include "files/RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace hj::capture {

// Each line ends in CRLF, but the last line ends with "</html>" and no CRLF, so
// withoutTrailingCrLf leaves the default template whole when it is streamed.
const std::string_view kDefaultHtmlTemplate =
    "<html>\r\n"
    "  <head>\r\n"
    "  </head>\r\n"
    "  <body TopMargin=10 LeftMargin=10>\r\n"
    "    <table width=\"100%\" border=\"0\">\r\n"
    "      <tr>\r\n"
    "        <td nowrap>\r\n"
    "          <font face=\"Lucida Console, Courier\" size=\"2\">\r\n"
    "            <%HTML_TAG%>\r\n"
    "          </font>\r\n"
    "        </td>\r\n"
    "      </tr>\r\n"
    "    </table>\r\n"
    "  </body>\r\n"
    "</html>";

namespace {

// Keeps the low 48 bits. Both the stream (six bytes) and setReportFields store only these.
constexpr std::uint64_t kReportFieldsMask = 0xFFFFFFFFFFFFull;
// Smallest stored filter: its bytes and two empty texts.
constexpr std::size_t kMinFilterBytes = 1 + 4 + 4 + 4;
// Caps how much LoadFromFile reads before it gives up, so an oversized file cannot grow the buffer
// without bound.
constexpr std::size_t kMaxOptionsFileBytes = 64u * 1024 * 1024;

// Removes at most one trailing CRLF pair. For example, "abc\r\n" is stored as "abc" with length 3,
// and "abc\r\n\r\n" keeps its first pair.
std::string withoutTrailingCrLf(std::string_view text) {
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") {
        text.remove_suffix(2);
    }
    return std::string(text);
}

// Appends fields to `out` in little-endian order. Texts are XORed byte by byte with the key.
class StreamWriter {
public:
    StreamWriter(std::string& out, std::uint8_t key) : m_out(out), m_key(key) {}
    // Writing to a string cannot fail, so this is always true and the shared template's checks
    // never stop a save.
    bool ok() const { return true; }
    void u8(std::uint8_t& v) { put(v, 1); }
    void flag(bool& v) {
        std::uint8_t b = v ? 1 : 0;
        u8(b);
    }
    void u16(std::uint16_t& v) { put(v, 2); }
    void i32(std::int32_t& v) { put(static_cast<std::uint32_t>(v), 4); }
    // Six bytes: the value is masked to the low 48 bits first, so the upper bits are never
    // written.
    void u48(std::uint64_t& v) { put(v & kReportFieldsMask, 6); }
    void text(std::string& v) {
        // The length prefix is taken from the stripped text, so the prefix and the bytes that
        // follow always agree.
        const std::string stored = withoutTrailingCrLf(v);
        std::int32_t length = static_cast<std::int32_t>(stored.size());
        i32(length);
        for (char c : stored) {
            m_out += static_cast<char>(static_cast<std::uint8_t>(c) ^ m_key);
        }
    }
    // Filter count: written from the list.
    bool count(std::int32_t& n, std::size_t) {
        i32(n);
        return true;
    }

private:
    // Least significant byte first. For example, 0x1234 in two bytes is written as 0x34 then 0x12.
    void put(std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            m_out += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    }
    std::string& m_out;
    std::uint8_t m_key;
};

// Reads from the front of `data`. After the first error every later read yields 0 and leaves its
// target unchanged in effect, so streamOptions can run to its end and report one message.
class StreamReader {
public:
    StreamReader(std::string_view data, std::uint8_t key) : m_data(data), m_key(key) {}
    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    std::size_t position() const { return m_pos; }

    void u8(std::uint8_t& v) { v = static_cast<std::uint8_t>(get(1)); }
    void flag(bool& v) { v = get(1) != 0; }
    void u16(std::uint16_t& v) { v = static_cast<std::uint16_t>(get(2)); }
    void i32(std::int32_t& v) { v = static_cast<std::int32_t>(static_cast<std::uint32_t>(get(4))); }
    void u48(std::uint64_t& v) { v = get(6); }
    void text(std::string& v) {
        const std::size_t at = m_pos;
        std::int32_t length = 0;
        i32(length);
        if (!ok()) {
            return;
        }
        // A negative length or one past the remaining bytes is refused before any copy. For
        // example, with 10 bytes left, a length of 12 fails.
        if (length < 0 || static_cast<std::size_t>(length) > left()) {
            fail("选项数据已损坏：第 " + std::to_string(at) + " 字节处的文本长度 " + std::to_string(length) +
                 " 超出剩余的 " + std::to_string(left()) + " 字节");
            return;
        }
        v.assign(m_data.substr(m_pos, static_cast<std::size_t>(length)));
        for (char& c : v) {
            c = static_cast<char>(static_cast<std::uint8_t>(c) ^ m_key);
        }
        m_pos += static_cast<std::size_t>(length);
    }
    // A count of records of at least `minBytes` each must fit in the bytes left.
    bool count(std::int32_t& n, std::size_t minBytes) {
        const std::size_t at = m_pos;
        i32(n);
        if (!ok()) {
            return false;
        }
        // Bounds the count by the bytes left divided by the smallest record, so a damaged count
        // cannot make the later resize allocate huge vectors. For example, with 100 bytes left and
        // 13-byte minimum filters, at most 7 filters are accepted.
        if (n < 0 || static_cast<std::size_t>(n) > left() / minBytes) {
            fail("选项数据已损坏：第 " + std::to_string(at) + " 字节处的过滤器个数 " + std::to_string(n) +
                 " 无效");
            return false;
        }
        return true;
    }

private:
    std::size_t left() const { return m_data.size() - m_pos; }
    // Only the first error is kept, since later errors are consequences of it.
    void fail(std::string message) {
        if (m_error.empty()) {
            m_error = std::move(message);
        }
    }
    std::uint64_t get(std::size_t bytes) {
        if (!ok()) {
            return 0;
        }
        if (bytes > left()) {
            fail("选项数据不完整：在第 " + std::to_string(m_pos) + " 字节处提前结束");
            // Jumping to the end makes left() zero, so nothing further can be read after a
            // truncation.
            m_pos = m_data.size();
            return 0;
        }
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            // Assembles the value little-endian: bytes 0x34 0x12 give 0x1234.
            v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(m_data[m_pos + i])) << (8 * i);
        }
        m_pos += bytes;
        return v;
    }

    std::string_view m_data;
    std::size_t m_pos = 0;
    std::uint8_t m_key;
    std::string m_error;
};

// The stream layout, once for both directions.
template <class Io>
void streamOptions(Io& io, TrapModuleOptions::Values& v, std::vector<TrapExceptionFilter>& filters) {
    // The order below is the stream layout itself. Moving, adding or removing a line changes the
    // format for both saving and loading.
    io.u8(v.Switch1);
    io.flag(v.FiltersActive);
    io.u8(v.LogOptions);
    io.flag(v.LogTextInMail);
    io.flag(v.LogSaveActive);
    io.u8(v.FirstDetailTab);
    io.flag(v.FreezeActive);
    io.i32(v.FreezeTimeout);
    io.text(v.SenderEMail);
    io.text(v.SMTPHost);
    io.u16(v.MailPort);
    io.text(v.SMTPUserName);
    io.text(v.SMTPPassword);
    io.u8(v.TerminateAction);
    io.i32(v.LogMaxReports);
    io.i32(v.TerminateOfferCount);
    io.text(v.MailRecipients);
    io.text(v.MailSubject);
    io.u8(v.EMailMethod);
    io.u48(v.ReportFields);
    io.text(v.LogPath);
    io.u8(v.WebMethod);
    io.text(v.ProxyHost);
    io.text(v.ProxyUserName);
    io.text(v.ProxyPassword);
    io.i32(v.ProxyPort);
    io.text(v.AttachedFiles);
    io.u16(v.SendOptions);
    io.u16(v.DialogOptions);
    io.i32(v.DialogTimeout);
    io.text(v.SupportAddress);
    io.text(v.HTMLTemplate);
    io.u8(v.CallStackOptions);
    io.u16(v.BehaviourOptions);
    io.u8(v.StoredCount);
    io.u8(v.TerminateKind);
    io.i32(v.TerminateErrorCount);
    io.i32(v.TerminateMinutes);
    io.u8(v.MiscOptions);
    io.u8(v.DialogType);
    io.text(v.WebURL);
    io.text(v.WebUserName);
    io.text(v.WebPassword);
    io.u16(v.WebPort);
    // Only WebTexts 1-7 are in the stream. Texts 8-10 are kept by copyValues on a load.
    for (int i = 0; i < 7; ++i) {
        io.text(v.WebTexts[static_cast<std::size_t>(i)]);
    }
    std::int32_t count = static_cast<std::int32_t>(filters.size());
    // Writing uses the list's size. Reading checks the stored count and stops the whole layout
    // when it is invalid.
    if (!io.count(count, kMinFilterBytes)) {
        return;
    }
    // On a load this creates the default-initialised filters that the loop then fills.
    filters.resize(static_cast<std::size_t>(count));
    for (auto& f : filters) {
        io.u8(f.Active);
        io.text(f.ClassName);
        io.text(f.Text);
        io.u8(f.HandledState);
        io.u8(f.DialogType);
        io.u8(f.Handling);
        io.u8(f.Action);
        // Stops after the first filter whose fields ran out, so no further records are parsed from
        // an exhausted stream.
        if (!io.ok()) {
            return;
        }
    }
    io.text(v.MailMessage);
    for (auto& t : v.CustomTexts) {
        io.text(t);
        if (!io.ok()) {
            return;
        }
    }
    io.text(v.LanguageName);
}

} // namespace

// Each edit runs the owner's change step, which notifies only when no bulk change is open.
void TrapExceptionsFilters::add(TrapExceptionFilter filter) {
    m_items.push_back(std::move(filter));
    m_owner.changed();
}

void TrapExceptionsFilters::remove(int index) {
    // An out-of-range index returns without running the change step.
    if (index < 0 || index >= count()) {
        return;
    }
    m_items.erase(m_items.begin() + index);
    m_owner.changed();
}

void TrapExceptionsFilters::clear() {
    m_items.clear();
    m_owner.changed();
}

TrapModuleOptions::TrapModuleOptions(std::string moduleName)
    : m_moduleName(std::move(moduleName)), m_moduleHandle(moduleHandleOfName(m_moduleName)),
      m_filters(*this) {
    // SetDefaults opens and closes its own level. Its EndUpdate brings the count back to 1, so it
    // does not notify; the decrement then returns the count to 0 without calling changed().
    BeginUpdate();
    SetDefaults();
    // Creation notifies nobody.
    --m_updateCount;
}

TrapModuleOptions::~TrapModuleOptions() {
    // A nonzero count keeps changed() from notifying anything while the object is being torn down.
    ++m_updateCount;
}

void TrapModuleOptions::EndUpdate() {
    // Never goes below zero. Closing a level that is not the last (for example 2 to 1) runs
    // changed(), but it notifies nothing.
    if (m_updateCount > 0) {
        --m_updateCount;
    }
    changed();
}

void TrapModuleOptions::changed() {
    // A handle of 0 (empty or unknown module name) never notifies, nor do options that belong to a
    // module other than the one running this code.
    if (m_updateCount == 0 && m_moduleHandle != 0 && m_moduleHandle == currentModuleHandle()) {
        changeNotification();
    }
}

void TrapModuleOptions::setModule(std::string name, std::uintptr_t handle) {
    m_moduleName = std::move(name);
    m_moduleHandle = handle;
}

void TrapModuleOptions::setActive(bool value) {
    m_v.Active = value;
    changed();
}

void TrapModuleOptions::setFreezeActive(bool value) {
    m_v.FreezeActive = value;
    changed();
}

void TrapModuleOptions::setLogMaxReports(std::int32_t value) {
    // Only 0 is replaced. Negative values are stored as given.
    m_v.LogMaxReports = value == 0 ? 1 : value;
    changed();
}

void TrapModuleOptions::setReportFields(std::uint64_t value) {
    m_v.ReportFields = value & kReportFieldsMask;
    changed();
}

std::string TrapModuleOptions::ReportFieldsText() const {
    // For example, ReportFields 0b101 gives "101" followed by zeros up to kReportFieldCount
    // characters.
    std::string text(kReportFieldCount, '0');
    for (int i = 0; i < kReportFieldCount; ++i) {
        if ((m_v.ReportFields >> i) & 1) {
            text[static_cast<std::size_t>(i)] = '1';
        }
    }
    return text;
}

void TrapModuleOptions::setReportFieldsText(std::string_view text) {
    std::uint64_t bits = 0;
    // A text shorter than kReportFieldCount leaves the rest of the bits clear. Characters beyond
    // the count are ignored.
    for (int i = 0; i < kReportFieldCount && static_cast<std::size_t>(i) < text.size(); ++i) {
        if (text[static_cast<std::size_t>(i)] == '1') {
            bits |= std::uint64_t(1) << i;
        }
    }
    setReportFields(bits);
}

const std::string& TrapModuleOptions::WebText(int number) const {
    // A reference is returned, so an out-of-range number needs an object that lives on; the static
    // empty string serves.
    static const std::string empty;
    return number >= 1 && number <= 10 ? m_v.WebTexts[static_cast<std::size_t>(number - 1)] : empty;
}

void TrapModuleOptions::setWebText(int number, std::string text) {
    if (number < 1 || number > 10) {
        return;
    }
    m_v.WebTexts[static_cast<std::size_t>(number - 1)] = std::move(text);
    changed();
}

const std::string& TrapModuleOptions::CustomText(int index) const {
    static const std::string empty;
    return index >= 0 && index < kCustomTextCount ? m_v.CustomTexts[static_cast<std::size_t>(index)] : empty;
}

void TrapModuleOptions::setCustomText(int index, std::string text) {
    if (index < 0 || index >= kCustomTextCount) {
        return;
    }
    m_v.CustomTexts[static_cast<std::size_t>(index)] = std::move(text);
    changed();
}

std::string TrapModuleOptions::GetCustomizedExpandedText(int index) const {
    return ExpandEnvironmentVars(CustomText(index));
}

void TrapModuleOptions::copyValues(const Values& source, const std::vector<TrapExceptionFilter>& filters,
                                   CopyScope scope, bool withPasswords) {
    // The new values are built in a copy and moved in at once, so the rules below apply to one
    // consistent set.
    Values next = source;
    next.Active = m_v.Active;
    if (next.LogMaxReports == 0) {
        next.LogMaxReports = 1;
    }
    next.ReportFields &= kReportFieldsMask;
    // A stream does not hold ReproduceText or WebTexts 8-10 (indices 7-9), so a load keeps the
    // object's own values for them.
    if (scope == CopyScope::Stream) {
        next.ReproduceText = m_v.ReproduceText;
        for (std::size_t i = 7; i < 10; ++i) {
            next.WebTexts[i] = m_v.WebTexts[i];
        }
    }
    // When passwords are not part of the copy, the object's current three passwords win over the
    // source's, which on a stream load are empty.
    if (!withPasswords) {
        next.SMTPPassword = m_v.SMTPPassword;
        next.WebPassword = m_v.WebPassword;
        next.ProxyPassword = m_v.ProxyPassword;
    }
    // FreezeActive goes through its (virtual) setter, so that a derived class sees the
    // change (the hang watchdog starts and stops with it).
    const bool freezeActive = next.FreezeActive;
    // The old value is restored so that setFreezeActive afterwards sees the real transition from
    // old to new.
    next.FreezeActive = m_v.FreezeActive;
    m_v = std::move(next);
    // The filter list is replaced directly rather than through add(), so there is no per-filter
    // change step inside the bulk change.
    m_filters.m_items = filters;
    setFreezeActive(freezeActive);
}

void TrapModuleOptions::Assign(const TrapModuleOptions* source) {
    if (source == nullptr) {
        // Self-assignment returns early, so no BeginUpdate/EndUpdate pair runs and nothing is
        // notified.
        throw std::invalid_argument("Impossible to assign nil as TrapModuleOptions.");
    }
    if (source == this) {
        return;
    }
    BeginUpdate();
    copyValues(source->m_v, source->m_filters.m_items, CopyScope::Assign, true);
    EndUpdate();
}

void TrapModuleOptions::SetDefaults() {
    BeginUpdate();
    // The old FreezeActive is put back after the reset, so the setter below receives the default
    // as a change from the previous state.
    const bool freezeActive = m_v.FreezeActive;
    m_v = Values{};
    m_v.FreezeActive = freezeActive;
    setFreezeActive(Values{}.FreezeActive);
    for (int i = 0; i < kCustomTextCount; ++i) {
        m_v.CustomTexts[static_cast<std::size_t>(i)] = std::string(defaultCustomText(i));
    }
    // Cleared directly rather than through clear(); the single EndUpdate below does the only
    // notification.
    m_filters.m_items.clear();
    EndUpdate();
}

void TrapModuleOptions::SaveToStream(std::string& out, const OptionsStreamFormat& format) const {
    // Copies are needed because streamOptions takes non-const references, and password clearing
    // must not touch the object.
    Values v = m_v;
    if (!format.withPasswords) {
        v.SMTPPassword.clear();
        v.WebPassword.clear();
        v.ProxyPassword.clear();
    }
    std::vector<TrapExceptionFilter> filters = m_filters.m_items;
    StreamWriter writer(out, format.scrambleKey);
    streamOptions(writer, v, filters);
}

bool TrapModuleOptions::LoadFromStream(std::string_view data, const OptionsStreamFormat& format,
                                       std::string* error, std::size_t* consumed) {
    if (consumed) {
        *consumed = 0;
    }
    std::string message;
    // The parse goes into locals, so the object stays untouched until the whole stream is known to
    // be good.
    Values v;
    std::vector<TrapExceptionFilter> filters;
    StreamReader reader(data, format.scrambleKey);
    // The version is checked before any byte is read. A refused version resets to defaults just
    // like a damaged stream.
    if (!IsCompatibleDataVersion(format.dataVersion)) {
        message = "不支持的选项数据版本：" + std::to_string(format.dataVersion);
    } else {
        streamOptions(reader, v, filters);
        message = reader.error();
    }
    if (!message.empty()) {
        // On any failure the options fall back to their defaults, and `consumed` stays 0.
        SetDefaults();
        if (error) {
            *error = message;
        }
        return false;
    }
    BeginUpdate();
    copyValues(v, filters, CopyScope::Stream, format.withPasswords);
    EndUpdate();
    if (consumed) {
        *consumed = reader.position();
    }
    return true;
}

namespace {

// Saves of earlier versions left "<file>.XXXXXX" behind when they were killed before the
// rename (with passwords in it, perhaps): the next save removes such files once they are
// old enough that no other save can still be writing them.
void removeEarlierTemporaries(const std::string& fileName) {
    // For example, "opts/a.cfg" gives folder "opts" and base "a.cfg"; "/a.cfg" gives folder "/"; a
    // bare "a.cfg" looks in ".".
    const auto slash = fileName.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : fileName.substr(0, slash));
    const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        return;
    }
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // Matches only "<base>." followed by exactly six characters, which must also be letters or
        // digits.
        if (name.size() != base.size() + 7 || name.substr(0, base.size()) != base ||
            name[base.size()] != '.') {
            continue;
        }
        bool templateChars = true;
        for (const char c : name.substr(base.size() + 1)) {
            templateChars =
                templateChars && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
        }
        const std::string path = folder + "/" + std::string(name);
        struct stat st {};
        // lstat does not follow symlinks, so only regular files owned by the effective user and
        // untouched for more than kStaleTemporarySeconds are removed.
        if (templateChars && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && now - st.st_mtime > kStaleTemporarySeconds) {
            ::unlink(path.c_str());
        }
    }
    ::closedir(dir);
}

} // namespace

bool TrapModuleOptions::SaveToFile(const std::string& fileName, std::string* error,
                                   const OptionsStreamFormat& format) const {
    // Cleanup runs before the new save, so it cannot catch this save's own temporary, which does
    // not exist yet.
    removeEarlierTemporaries(fileName);
    std::string bytes;
    SaveToStream(bytes, format);
    // The program's one atomic save; private whatever mode an earlier file had, because
    // the options may hold passwords.
    files::SaveFailure failure;
    // The error text is built from the failed step's name and the errno-style code that the atomic
    // save reports.
    if (!files::replaceFileAtomically(fileName, bytes, failure, 0600, true)) {
        if (error) {
            *error = std::string("无法保存选项文件 ") + fileName + "：" + failure.step + "（" +
                     std::strerror(failure.code) + "）";
        }
        return false;
    }
    return true;
}

bool TrapModuleOptions::LoadFromFile(const std::string& fileName, std::string* error,
                                     const OptionsStreamFormat& format) {
    bool notRegular = false;
    // A path that exists but is not a regular file is reported with its own text instead of errno.
    const int fd = files::openRegularFile(fileName.c_str(), 0, &notRegular);
    if (fd < 0) {
        if (error) {
            *error = "无法打开选项文件 " + fileName + "（" +
                     (notRegular ? files::kNotRegularFileText : std::strerror(errno)) + "）";
        }
        return false;
    }
    std::string bytes;
    char buffer[65536];
    bool ok = true;
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than treated as a failure.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        // Refuses the file once it would exceed kMaxOptionsFileBytes. In that case, and on a read
        // error, the options stay unchanged, because LoadFromStream is never reached.
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxOptionsFileBytes) {
            ok = false;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!ok) {
        if (error) {
            *error = "无法读取选项文件 " + fileName;
        }
        return false;
    }
    // No `consumed` is passed, so bytes after the stream in the file are ignored.
    return LoadFromStream(bytes, format, error);
}

std::string TrapModuleOptions::composeLogFileName(std::string_view moduleName, std::string_view fileName,
                                                  std::string_view logPath, bool withComputerName,
                                                  std::string_view computerName) {
    // Any folder part of the name is split off and later serves as the log folder when LogPath is
    // empty.
    std::string name = fileName.empty() ? RemoveVSHost(moduleName) : std::string(fileName);
    std::string folder;
    const auto slash = name.rfind('/');
    if (slash != std::string::npos) {
        folder = name.substr(0, slash + 1);
        name = name.substr(slash + 1);
    }
    const auto dot = name.rfind('.');
    // A dot at position 0 is kept, so a name such as ".hidden" stays whole instead of becoming
    // empty.
    if (dot != std::string::npos && dot > 0) {
        name.resize(dot);
    }
    std::string extension = ".elf";
    std::string path;
    const auto lowerExt = [](std::string_view p) {
        std::string e;
        const auto d = p.rfind('.');
        const auto s = p.rfind('/');
        // A dot counts only after the last slash. "Logs/App.ELF" yields ".elf", while "my.dir/log"
        // yields nothing.
        if (d != std::string_view::npos && (s == std::string_view::npos || d > s)) {
            for (char c : p.substr(d)) {
                e += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            }
        }
        return e;
    };
    // A LogPath that already ends in ".elf" (any case) is taken as the whole file name. Otherwise
    // it is a folder, joined with the name plus ".elf".
    if (lowerExt(logPath) == ".elf") {
        path = std::string(logPath);
    } else {
        const std::string_view dir = logPath.empty() ? std::string_view(folder) : logPath;
        path = (dir.empty() ? std::string() : IncludeTrailingPathDelimiter(dir)) + name + extension;
    }
    if (withComputerName) {
        std::string computer(computerName);
        for (char& c : computer) {
            // strchr also matches the terminating NUL, so the extra test keeps a NUL byte from
            // being replaced. Each character from the set becomes '_', so "PC:1" turns into
            // "PC_1".
            if (std::strchr("\"*/:<>?\\|", c) != nullptr && c != '\0') {
                c = '_';
            }
        }
        const auto pathSlash = path.rfind('/');
        const auto pathDot = path.rfind('.');
        // The name is inserted before the last dot, unless that dot starts the file name or there
        // is none. For example, "logs/tool.elf" becomes "logs/tool_PC_1.elf", while "logs/.elf"
        // gets the name appended at its end.
        const std::size_t cut =
            pathDot != std::string::npos && (pathSlash == std::string::npos || pathDot > pathSlash + 1)
                ? pathDot
                : path.size();
        path = path.substr(0, cut) + "_" + computer + path.substr(cut);
    }
    return path;
}

std::string TrapModuleOptions::GetLogFileName(const std::string& fileName) const {
    // A relative log path names the same file however the program changes folder later.
    std::string path =
        AbsolutePath(composeLogFileName(m_moduleName, fileName, m_v.LogPath, (m_v.LogOptions & 0x08) != 0,
                                        (m_v.LogOptions & 0x08) != 0 ? GetComputerName() : std::string()));
    const auto slash = path.rfind('/');
    // A path whose only slash is the root one needs no folder to be created.
    if (slash != std::string::npos && slash > 0) {
        ForceFolders(path.substr(0, slash), kLogFolderMode);
    }
    // The disk check runs after the folder exists, so the check does not fail merely because the
    // folder is missing.
    CheckWritableFile(path, true, false);
    return path;
}

} // namespace hj::capture
