#pragma once

#include "reports/ReportText.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hj::reports {

// The system facts of a report on Linux: memory and up time (sysinfo), the program's
// file system (statvfs), the processor (/proc/cpuinfo), the system's name and kernel
// (os-release, uname), the language of the locale, the network (getifaddrs,
// /proc/net/route, resolv.conf, DHCP leases) and the process's capabilities (/proc).
// Not for fault handlers (files are read, texts allocated). Reentrant.

// The network is an optional part: when it cannot be read, its rows stay empty and
// `leftOut` (when given) names it with the reason; the other facts are kept.
SystemFacts gatherSystemFacts(const std::string& programPath, std::vector<std::string>* leftOut = nullptr);

// --- the readers, over the texts of the files ---

// "model name" of the first processor; else vendor, " - " and family/model/stepping;
// empty when neither is there.
std::string processorFrom(std::string_view cpuinfo);
// The "nameserver" addresses of a resolv.conf, in order.
std::vector<std::string> dnsServersFrom(std::string_view resolvConf);
// The gateway of the default route of `interfaceName` from /proc/net/route ("" when none).
std::string gatewayFrom(std::string_view route, std::string_view interfaceName);
// Every capability of the permitted set of a /proc/<pid>/status text, with whether it is
// in the effective set: "CAP_NET_RAW" and true.
std::vector<std::pair<std::string, bool>> capabilitiesFrom(std::string_view status);
// The name of capability `number` ("CAP_CHOWN"), "CAP_<number>" for one this table lacks.
std::string capabilityName(int number);
// The character set number the report gives a code set: 134 for GB2312, GBK and GB18030,
// 136 for Big5, 0 for ASCII and Latin-1, 1 (default) for any other (UTF-8).
int charsetOfCodeset(std::string_view codeset);

// --- what only the program knows ---

// The screen, the printer and the focused control, filled by the program (on Qt, by the
// application). Implementations may be called from the handling thread and must answer
// within a bounded time (a hung GUI thread gives empty facts).
class ProgramFacts {
public:
    virtual ~ProgramFacts() = default;
    virtual DisplayFacts display() = 0;
    virtual ActiveControlFacts activeControls() = 0;
};
// The installed provider (nullptr: none; the rows stay empty).
void installProgramFacts(ProgramFacts* facts);
ProgramFacts* installedProgramFacts();

} // namespace hj::reports
