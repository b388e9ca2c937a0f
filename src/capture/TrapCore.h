#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hj::capture {

// General routines of the capture layer. Texts are UTF-8. None of these is for a fault
// handler unless it says so: they allocate.

// --- versions ---

// `part` left-padded with "0" to 5 characters (longer parts are left as they are).
std::string PadVersionPart(std::string_view part);
// "a.b.c d" with every dot-separated part, and a trailing part after a blank, padded to
// 5 digits. For display and storage only: compare with CompareVersionTexts.
std::string NormalizeVersionText(std::string_view version);
// Compares dotted versions part by part as numbers ("1.10" > "1.9", "1.0.100000" >
// "1.0.99999"); a part after a blank counts as one more part; missing parts count as 0;
// parts that are no numbers compare as text. Negative, zero or positive.
int CompareVersionTexts(std::string_view a, std::string_view b);
// True when both are non-empty and `newVersion` is the higher one.
bool IsNewerVersion(std::string_view oldVersion, std::string_view newVersion);

// --- texts ---

// Splits at any character of `delimiters`. With keepDelimiters each delimiter becomes an
// item of its own; with addEmpty empty items between delimiters are kept.
std::vector<std::string> SplitString(std::string_view text, std::string_view delimiters, bool keepDelimiters,
                                     bool addEmpty);
// Splits at runs of delimiters, skipping leading ones; items are trimmed; the last item
// only when not empty.
std::vector<std::string> SplitWords(std::string_view text, std::string_view delimiters);
// Every occurrence of `from` replaced by `to` (nothing for an empty `from`).
std::string ReplaceText(std::string_view text, std::string_view from, std::string_view to);
// UTF-16 to UTF-8. With a destination, writes whole characters while they fit together
// with a terminating zero and returns the bytes written (without the zero); surrogate
// pairs become one 4-byte character, a lone surrogate U+FFFD. Without one (dest null),
// returns the size needed including the zero. Signal-safe.
std::size_t WideToUtf8(char* dest, std::size_t destSize, const char16_t* source, std::size_t count);
// Number texts with "." as decimal point whatever the locale.
std::string FloatToStrDot(double value);
bool StrToFloatDot(std::string_view text, double& value);
// `fileName` without ".vshost" (kept for stored names written on other systems).
std::string RemoveVSHost(std::string_view fileName);

// --- environment ---

// A variable of the report's message texts (MessageVariables.h) when the table holds one;
// else the environment variable (exact name first, then a case-insensitive match). When it
// is empty: "date" and "time" give the current date "yyyy-mm-dd" and time "hh:nn:ss",
// "cd" the current folder, and the system names of the substitution table
// (ComputerName, UserName, Temp, Tmp, AppData, UserProfile, HomePath ...) their Linux
// counterparts. Empty for anything else.
std::string GetEnvironmentVar(std::string_view name);
// Replaces every %name% (letters, digits, "_") by GetEnvironmentVar(name); scanning goes
// on after the inserted value, so values are not expanded again. A "%" that opens no
// name stays.
std::string ExpandEnvironmentVars(std::string_view text);
// The host name of this computer.
std::string GetComputerName();
// The logon name of the user running the program ($USER, else the password database).
std::string GetUserName();

// --- code and memory ---

// When `address` holds an x86-64 PLT jump through a GOT cell (jmp *cell(%rip), with an
// optional endbr64 and bnd prefix) and the cell is readable, the routine the cell points
// to; else `address`. Never faults; signal-safe.
const void* ResolveImportThunk(const void* address);

// --- time ---

// Local time minus UTC at `at`, in minutes (e.g. +330 for India).
int GetTimeZoneMinutes(std::time_t at);
// The same now, in whole hours (truncated: +5:30 gives 5).
int GetTimeZoneHours();
// The current local date and time as "yyyy-mm-dd" and "hh:nn:ss".
std::string CurrentDateText();
std::string CurrentTimeText();

// --- files and folders (paths use "/") ---

std::string GetApplicationExeName();
// Last-write time (seconds since the epoch), 0 when the file is absent.
std::int64_t GetFileDateTime(const std::string& fileName);
std::string IncludeTrailingPathDelimiter(std::string_view folder); // "/" for an empty name
std::string ExcludeTrailingPathDelimiter(std::string_view folder);
bool DirectoryExists(const std::string& folder);
// Creates the folder and its missing parents (with `mode`, less the umask); true when it
// exists at the end. A relative name is made in the working folder; "" and "/" count as
// existing.
bool ForceFolders(const std::string& folder, unsigned mode = 0755);
// The working folder the program started in, read once (the first call, made by the
// capture layer's installation, PrepareCrashPath) and kept: a later change of folder does
// not move what was named relative to it.
const std::string& StartFolder();
// `path` as an absolute path: a relative one is taken in StartFolder(); "" stays "".
std::string AbsolutePath(std::string_view path);
// Opens the file for reading and writing, creating it when missing; a file that did not
// exist before is removed again.
bool CanWriteFile(const std::string& fileName);
bool CanReadFile(const std::string& fileName);
// Expands %variables% in `fileName`; true when the file can be opened (for reading with
// readOnly, else for writing). Otherwise tries the same file name in the library folder
// (with useProgramSubfolder in a subfolder named after the program), creating the
// folders; on success `fileName` takes the new name.
bool CheckWritableFile(std::string& fileName, bool useProgramSubfolder, bool readOnly);
// The user's application-data folder ($XDG_DATA_HOME, else ~/.local/share).
std::string GetAppDataFolder();
// The capture library's folder under it ("FaultTrap"); also its settings folder. Used
// only as the fallback when the program's own folder cannot be written.
std::string GetLibraryFolder();

// --- settings files ---

// The layer's own settings files (INI profiles in UTF-8, files/IniProfile.h). A file name
// without a folder lies in the library's settings folder (GetLibraryFolder), which a
// write creates. Reads of a missing file or key give the default; a write saves the
// file atomically and gives false with a message when it cannot.
std::string ReadIniString(const std::string& fileName, std::string_view section, std::string_view key,
                          std::string_view defaultValue = {});
bool WriteIniString(const std::string& fileName, std::string_view section, std::string_view key,
                    std::string_view value, std::string* error = nullptr);
// Where such a file lies.
std::string settingsFilePath(const std::string& fileName);

// True when running inside the development environment that hosts the program; there is
// none on this system, so always false.
bool IsInsideIDE();

// --- guarded steps ---

// Receives the text of a failed step: "<step> (Address: <16 hex digits>)".
using InternalErrorHook = void (*)(const std::string& section);
void setInternalErrorHook(InternalErrorHook hook);
// The address of the last raise, once the raise hooks record it (0 before).
using ExceptionAddressProvider = std::uintptr_t (*)();
void setExceptionAddressProvider(ExceptionAddressProvider provider);
std::uintptr_t lastExceptionAddress();

// Runs `proc`. A TrapAbort passes unchanged. Any other exception: with the internal-error
// hook set, the hook gets the step text and the call ends by throwing TrapAbort; without
// it, a TrapError "Critical error at: "<step>"\r\nError: "<message>"." is thrown.
void GuardedCall(const std::function<void()>& proc, std::string_view stepName);

} // namespace hj::capture
