// A user's module with a copy of its own of the capture layer's events, as the program
// meets one: it exports FaultTrap_DataVersion and the FaultTrap_* events, which the program
// calls for an exception raised in this module. Preloaded into the real program
// (LD_PRELOAD), it throws from a slot of the GUI thread at each SIGUSR1, writes each event
// it is called for as one line of HJ_EVENTS_RECORD ("<n> <event> action=<a> flag=<f>
// main=<0|1> message=<the record's message>", <n> the throw's number) and answers as the
// word in the file HJ_EVENTS_CONTROL said at that throw:
//   record  nothing
//   cancel  clears the exception-notify flag: the program is to take the exception over
//   custom  gives custom data: a ticket, a value with NUL bytes, and 4 MB of text
//   retry   holds the log's lock before its save (the save gives up on it), lets go of it
//           after the save failed, and asks for another try
//   throw   throws from every event
//   hang    never returns from the custom-data request
#include "capture/Dispatcher.h"
#include "capture/TrapConsts.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

using hj::capture::ExceptionInfo;

namespace {

int g_wake[2] = {-1, -1};
std::atomic<int> g_throws{0};
std::string g_behaviour = "record";

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void record(const char* event, int action, std::uint8_t flag, const ExceptionInfo* info) {
    const bool main = ::syscall(SYS_gettid) == ::getpid();
    const std::string line = std::to_string(g_throws.load()) + " " + event +
                             " action=" + std::to_string(action) + " flag=" + std::to_string(flag) +
                             " main=" + (main ? "1" : "0") +
                             " message=" + (info != nullptr ? info->message : "") + "\n";
    const int fd =
        ::open(variable("HJ_EVENTS_RECORD").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)!::write(fd, line.data(), line.size());
        ::close(fd);
    }
    if (g_behaviour == "throw") {
        throw std::runtime_error("a handler of the user's module failed");
    }
}

// The lock of the program's log beside it, while this module holds it.
int g_logLock = -1;

std::string logLockFile() {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string path(exe, n > 0 ? static_cast<std::size_t>(n) : 0);
    return path.substr(0, path.rfind('/')) + "/Brevanta.elf.lock";
}

void onSignal(int) {
    const char byte = 1;
    (void)!::write(g_wake[1], &byte, 1);
}

__attribute__((noinline)) void throwFromThisModule() {
    throw std::runtime_error("thrown by the user's module (" + std::to_string(g_throws.load()) + ")");
}

void startListening() {
    if (::pipe2(g_wake, O_CLOEXEC) != 0) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &action, nullptr);
    auto* notifier = new QSocketNotifier(g_wake[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte = 0;
        (void)!::read(g_wake[0], &byte, 1);
        std::ifstream control(variable("HJ_EVENTS_CONTROL"));
        std::getline(control, g_behaviour);
        ++g_throws;
        throwFromThisModule();
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startListening)

#define HJ_USER_EXPORT extern "C" __attribute__((visibility("default")))

HJ_USER_EXPORT const std::uint16_t FaultTrap_DataVersion = hj::capture::kLibraryDataVersion;

HJ_USER_EXPORT void FaultTrap_ExceptionNotifyEvent(const ExceptionInfo* record, std::uint8_t* handled) {
    ::record("notify", 0, *handled, record);
    if (g_behaviour == "cancel") {
        *handled = 0;
    }
}

HJ_USER_EXPORT void FaultTrap_HandledExceptionNotifyEvent(const ExceptionInfo* record,
                                                          std::uint8_t* handled) {
    ::record("handled-notify", 0, *handled, record);
}

HJ_USER_EXPORT void FaultTrap_ExceptionActionNotifyEvent(const ExceptionInfo* record, int action,
                                                         std::uint8_t* flag) {
    ::record("action", action, *flag, record);
    if (g_behaviour == "retry" && action == 2 && g_logLock < 0) {
        g_logLock = ::open(logLockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ::flock(g_logLock, LOCK_EX);
    }
}

HJ_USER_EXPORT void FaultTrap_ExceptionErrorNotifyEvent(const ExceptionInfo* record, int action,
                                                        std::uint8_t* retry) {
    ::record("error", action, *retry, record);
    if (g_behaviour == "retry" && action == 3 && g_logLock >= 0) {
        ::close(g_logLock);
        g_logLock = -1;
        *retry = 1;
    }
}

HJ_USER_EXPORT void FaultTrap_CustomDataRequestEventEx(const ExceptionInfo* record,
                                                       std::vector<std::string>* list) {
    ::record("custom-data", 0, 0, record);
    if (g_behaviour == "custom") {
        list->push_back("Ticket=42");
        list->push_back(std::string("Binary=a\0b\0c", 12));
        list->push_back("Large=" + std::string(4 << 20, 'x'));
    } else if (g_behaviour == "hang") {
        while (true) {
            ::pause();
        }
    }
}

HJ_USER_EXPORT void FaultTrap_PasswordRequestEventEx(const ExceptionInfo* record, std::string*) {
    ::record("password", 0, 0, record);
}

HJ_USER_EXPORT void FaultTrap_AttachedFilesRequestEvent(const ExceptionInfo* record,
                                                        std::vector<std::string>*) {
    ::record("attached-files", 0, 0, record);
}

HJ_USER_EXPORT void FaultTrap_CustomWebFieldsRequestEvent(const ExceptionInfo* record,
                                                          std::vector<std::string>*) {
    ::record("web-fields", 0, 0, record);
}

HJ_USER_EXPORT void FaultTrap_CustomButtonClickEvent(const ExceptionInfo* record, std::uint8_t* close) {
    ::record("custom-button", 0, *close, record);
}
