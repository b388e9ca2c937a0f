#pragma once

#include "capture/TrapConsts.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hj::capture {

// The default one-byte key of the options stream's text scrambling (see
// OptionsStreamFormat). A setting: the program's own key is chosen with its options data.
inline constexpr std::uint8_t kDefaultScrambleKey = 0xA7;

// How an options stream is written and read.
struct OptionsStreamFormat {
    // Every byte of every text is XORed with this key. This is scrambling, not encryption:
    // it only keeps the texts from being legible in a hex dump, and anyone holding the
    // bytes gets the texts back. Passwords kept in options are no secret from anyone who
    // can read the stream; keep such files private (SaveToFile writes them 0600).
    std::uint8_t scrambleKey = kDefaultScrambleKey;
    // Data version of the stream: 6000-6099 use the current layout; others are refused.
    std::uint16_t dataVersion = kLibraryDataVersion;
    // False: the three passwords are written empty, and a load keeps the object's own.
    bool withPasswords = true;
};

// One exception filter (stored in the options stream in this field order).
struct TrapExceptionFilter {
    std::uint8_t Active = 1;
    std::string ClassName;         // the exception class (or an ancestor) the filter applies to
    std::string Text;              // message that replaces the exception's, %variables% expanded
    std::uint8_t HandledState = 0; // 0 any exception, 1 handled only, 2 unhandled only
    std::uint8_t DialogType = 1;   // 0 none, 1 the options' type, 2-4 dialog types 1-3
    std::uint8_t Handling = 2;     // 0 ignore, 1 let the program handle it, 2 report
    std::uint8_t Action = 0;       // 0 none, 1 terminate, 2 restart

    bool operator==(const TrapExceptionFilter&) const = default;
};

// Temporary files of an options save older than this are left over from a killed save.
constexpr long kStaleTemporarySeconds = 60;

class TrapModuleOptions;

// The options' list of exception filters. Adding, removing and clearing run the owning
// options' change step.
class TrapExceptionsFilters {
public:
    explicit TrapExceptionsFilters(TrapModuleOptions& owner) : m_owner(owner) {}
    TrapExceptionsFilters(const TrapExceptionsFilters&) = delete;
    TrapExceptionsFilters& operator=(const TrapExceptionsFilters&) = delete;

    int count() const { return static_cast<int>(m_items.size()); }
    const TrapExceptionFilter& at(int index) const { return m_items.at(static_cast<std::size_t>(index)); }
    const std::vector<TrapExceptionFilter>& items() const { return m_items; }

    void add(TrapExceptionFilter filter);
    void remove(int index); // out-of-range indices are ignored
    void clear();

private:
    friend class TrapModuleOptions;
    std::vector<TrapExceptionFilter> m_items;
    TrapModuleOptions& m_owner;
};

// The default of HTMLTemplate: a page whose "<%HTML_TAG%>" takes the error text.
extern const std::string_view kDefaultHtmlTemplate;
// The default of SenderEMail: a placeholder, replaced by the address the user types.
inline constexpr std::string_view kDefaultSenderEMail = "your.name@example.com";

// Fields with a plain setter, in declaration order: X(type, Name, default).
#define HJ_TRAP_PLAIN_OPTION_FIELDS(X)                                                                       \
    X(std::string, SenderEMail, kDefaultSenderEMail)                                                         \
    X(std::string, SMTPHost, "")                                                                             \
    X(std::string, SMTPUserName, "")                                                                         \
    X(std::string, SMTPPassword, "")                                                                         \
    X(std::uint16_t, MailPort, 25)                                                                           \
    X(std::string, WebURL, "")                                                                               \
    X(std::string, WebUserName, "")                                                                          \
    X(std::string, WebPassword, "")                                                                          \
    X(std::uint16_t, WebPort, 8080)                                                                          \
    X(std::uint8_t, MiscOptions, 0x01)                                                                       \
    X(std::uint8_t, TerminateAction, 2)                                                                      \
    X(std::int32_t, FreezeTimeout, 60)                                                                       \
    X(std::uint8_t, DialogType, 2)                                                                           \
    X(std::string, LanguageName, "English")                                                                  \
    X(std::uint8_t, Switch1, 0)                                                                              \
    X(bool, FiltersActive, true)                                                                             \
    X(bool, LogTextInMail, false)                                                                            \
    X(bool, LogSaveActive, true)                                                                             \
    X(std::uint8_t, LogOptions, 0x30)                                                                        \
    X(std::uint16_t, SendOptions, 0x0051)                                                                    \
    X(std::uint8_t, FirstDetailTab, 0)                                                                       \
    X(std::int32_t, TerminateOfferCount, 3)                                                                  \
    X(std::string, LogPath, "")                                                                              \
    X(std::string, MailRecipients, "")                                                                       \
    X(std::string, MailSubject, "")                                                                          \
    X(std::string, MailMessage, "")                                                                          \
    X(std::uint8_t, EMailMethod, 0)                                                                          \
    X(std::uint8_t, WebMethod, 0)                                                                            \
    X(std::string, AttachedFiles, "")                                                                        \
    X(std::uint16_t, DialogOptions, 399)                                                                     \
    X(std::int32_t, DialogTimeout, 0)                                                                        \
    X(std::string, SupportAddress, "")                                                                       \
    X(std::string, HTMLTemplate, kDefaultHtmlTemplate)                                                       \
    X(std::uint8_t, TerminateKind, 2)                                                                        \
    X(std::int32_t, TerminateErrorCount, 10)                                                                 \
    X(std::int32_t, TerminateMinutes, 1)                                                                     \
    X(std::uint8_t, CallStackOptions, 0x0F)                                                                  \
    X(std::uint16_t, BehaviourOptions, 0x0058)                                                               \
    X(std::uint8_t, StoredCount, 30)                                                                         \
    X(std::string, ProxyHost, "")                                                                            \
    X(std::int32_t, ProxyPort, 0)                                                                            \
    X(std::string, ProxyPassword, "")                                                                        \
    X(std::string, ProxyUserName, "")                                                                        \
    X(std::string, ReproduceText, "")

// Fields whose setter has a rule of its own: X(type, Name, default).
#define HJ_TRAP_RULED_OPTION_FIELDS(X)                                                                       \
    X(bool, FreezeActive, false)                                                                             \
    X(std::int32_t, LogMaxReports, 32)                                                                       \
    X(std::uint64_t, ReportFields, 0xFFFFFFFFFFFFull)                                                        \
    X(bool, Active, true)

// The capture layer's options of one module: what is logged, shown and sent, and how.
//
// Every setter stores its value and runs the change step: when no bulk change is open
// (BeginUpdate/EndUpdate) and the options belong to the module that holds this code, the
// change notification runs (a derived class publishes the options, SharedOptionsArea.h).
// Bulk operations (Assign, SetDefaults, LoadFromStream) notify once at their end.
// Thread safety: none; the handling thread owns the options while it changes them.
// Not for fault handlers (texts allocate).
class TrapModuleOptions {
public:
    // Options of the module `moduleName` (path or file name of a loaded module; its
    // handle is looked up, 0 for an empty or unknown name), with the defaults.
    explicit TrapModuleOptions(std::string moduleName = {});
    virtual ~TrapModuleOptions();
    TrapModuleOptions(const TrapModuleOptions&) = delete;
    TrapModuleOptions& operator=(const TrapModuleOptions&) = delete;

    struct Values {
#define HJ_DECLARE_VALUE(type, name, init) type name{init};
        HJ_TRAP_PLAIN_OPTION_FIELDS(HJ_DECLARE_VALUE)
        HJ_TRAP_RULED_OPTION_FIELDS(HJ_DECLARE_VALUE)
#undef HJ_DECLARE_VALUE
        std::array<std::string, 10> WebTexts;
        std::array<std::string, kCustomTextCount> CustomTexts;
    };

    // --- virtual operations ---
    virtual void setActive(bool value);
    // Assign, SetDefaults and LoadFromStream set FreezeActive through this setter.
    virtual void setFreezeActive(bool value);
    // Copies every option but Active (and not the module's name and handle) from
    // `source`; nothing at all when `source` is this object. A null source is a
    // programming error (std::invalid_argument).
    virtual void Assign(const TrapModuleOptions* source);
    void Assign(const TrapModuleOptions& source) {
        Assign(&source);
    }
    virtual void SetDefaults();
    // Appends the options stream to `out`.
    virtual void SaveToStream(std::string& out, const OptionsStreamFormat& format = {}) const;
    // Writes the stream to the file atomically with mode 0600 (the options may hold
    // passwords), through files' atomic save, which removes the temporaries of killed
    // saves. Those of earlier versions ("<file>.XXXXXX", older than
    // kStaleTemporarySeconds) are removed first. False with a message when the file
    // cannot be written.
    virtual bool SaveToFile(const std::string& fileName, std::string* error = nullptr,
                            const OptionsStreamFormat& format = {}) const;
    // Reads options from the front of `data`. Every length and count is checked against
    // the bytes left: a stream that is truncated, damaged or of another data version
    // sets the defaults and gives a message and false. On success `consumed` receives the
    // stream's length, and the options that a stream does not hold (module, Active,
    // ReproduceText, WebText 8-10; the passwords when the format omits them) keep their
    // values.
    virtual bool LoadFromStream(std::string_view data, const OptionsStreamFormat& format = {},
                                std::string* error = nullptr, std::size_t* consumed = nullptr);
    // False with a message, options unchanged, when the file cannot be read; otherwise
    // as LoadFromStream.
    virtual bool LoadFromFile(const std::string& fileName, std::string* error = nullptr,
                              const OptionsStreamFormat& format = {});
    // The change notification (empty here).
    virtual void changeNotification() {}
    // Takes the options back from where changeNotification published them (empty here).
    virtual void reload() {}

    // --- bulk changes ---
    void BeginUpdate() {
        ++m_updateCount;
    }
    // Closes one level; closing the last runs the change step.
    void EndUpdate();
    int UpdateCount() const {
        return m_updateCount;
    }

    // --- module ---
    const std::string& ModuleName() const {
        return m_moduleName;
    }
    std::uintptr_t ModuleHandle() const {
        return m_moduleHandle;
    }
    // Gives the options to another module (the in-progress copy of the handler).
    void setModule(std::string name, std::uintptr_t handle);

    // --- fields ---
#define HJ_DECLARE_ACCESSORS(type, name, init)                                                               \
    const type& name() const {                                                                               \
        return m_v.name;                                                                                     \
    }                                                                                                        \
    void set##name(type newValue) {                                                                          \
        m_v.name = std::move(newValue);                                                                      \
        changed();                                                                                           \
    }
    HJ_TRAP_PLAIN_OPTION_FIELDS(HJ_DECLARE_ACCESSORS)
#undef HJ_DECLARE_ACCESSORS
    bool FreezeActive() const {
        return m_v.FreezeActive;
    }
    bool Active() const {
        return m_v.Active;
    }
    std::int32_t LogMaxReports() const {
        return m_v.LogMaxReports;
    }
    // 0 is stored as 1.
    void setLogMaxReports(std::int32_t value);
    // Bit i: report field i (reportFieldName); only the low 48 bits are kept.
    std::uint64_t ReportFields() const {
        return m_v.ReportFields;
    }
    void setReportFields(std::uint64_t value);
    // The 48 report-field bits as "0"/"1" characters, bit i at position i; back from
    // such a text (a character other than "1" clears its bit, missing ones too).
    std::string ReportFieldsText() const;
    void setReportFieldsText(std::string_view text);

    // WebText1 ... WebText10 by number 1-10 (others: empty / ignored).
    const std::string& WebText(int number) const;
    void setWebText(int number, std::string text);

    // Customisable text `index` (0-157; others: empty / ignored).
    const std::string& CustomText(int index) const;
    void setCustomText(int index, std::string text);
    // Text `index` with its %variables% expanded.
    std::string GetCustomizedExpandedText(int index) const;

    TrapExceptionsFilters& Filters() {
        return m_filters;
    }
    const TrapExceptionsFilters& Filters() const {
        return m_filters;
    }

    const Values& values() const {
        return m_v;
    }

    // --- log file ---
    // The log file: `fileName` (default: the module's file name) with the extension
    // ".elf", placed by LogPath (a whole name ending in ".elf", else a folder; empty: the
    // module's folder); with LogOptions bit 3 "_<computer name>" before the extension.
    // A relative name is taken in the folder the program started in (AbsolutePath).
    // The folder is created (owner only: kLogFolderMode) and the file checked for writing;
    // when it cannot be written the library folder is used instead (CheckWritableFile).
    std::string GetLogFileName(const std::string& fileName = {}) const;
    // Folders made for a report log, and the log itself: it holds the user, the network,
    // the processes and call stacks.
    static constexpr unsigned kLogFolderMode = 0700;
    static constexpr unsigned kLogFileMode = 0600;
    // The name alone, without touching the disk.
    static std::string composeLogFileName(std::string_view moduleName, std::string_view fileName,
                                          std::string_view logPath, bool withComputerName,
                                          std::string_view computerName);

protected:
    // The change step: notifies when no bulk change is open and the options belong to
    // the module holding this code.
    void changed();

private:
    friend class TrapExceptionsFilters;
    enum class CopyScope { Assign, Stream };
    void copyValues(const Values& source, const std::vector<TrapExceptionFilter>& filters, CopyScope scope,
                    bool withPasswords);

    int m_updateCount = 0;
    std::string m_moduleName;
    std::uintptr_t m_moduleHandle = 0;
    Values m_v;
    TrapExceptionsFilters m_filters;
};

} // namespace hj::capture
