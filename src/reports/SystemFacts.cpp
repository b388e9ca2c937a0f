/*
 * Collects facts about the machine, the user and the process for a report on Linux, from /proc,
 * /sys and /etc files and from libc calls. The parsers take the file text as an argument, while
 * gatherSystemFacts reads the files and fills one SystemFacts in sequence. Only the network step
 * is guarded; an exception there resets the network fields and adds a note to leftOut. A
 * ProgramFacts pointer installed elsewhere is kept in an atomic for any thread to read.
 */
#include "reports/SystemFacts.h"

#include "files/AtomicSave.h"
#include "reports/TextRoutines.h"

#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <ifaddrs.h>
#include <langinfo.h>
#include <locale.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace hj::reports {

namespace {

std::string_view trimmed(std::string_view s) {
    // Strips blanks, tabs and carriage returns but not newlines, which linesOf has already
    // removed.
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Splits on '\n' only. "a\n\nb\n" gives "a", "" and "b", and the empty middle line is what
// processorFrom stops at. The views point into text, which must outlive them.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// "key<TAB>: value" of a /proc/cpuinfo line.
bool keyValue(std::string_view line, std::string_view& key, std::string_view& value) {
    // Splits at the first ':', so the value may itself contain colons.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    key = trimmed(line.substr(0, colon));
    value = trimmed(line.substr(colon + 1));
    return true;
}

std::string readText(const char* path) {
    std::string text;
    files::readWholeFile(path, text);
    return text;
}

// The index is the capability number, so the order must follow the kernel's numbering, with
// CAP_CHOWN at 0.
constexpr const char* kCapabilityNames[] = {
    "CAP_CHOWN",
    "CAP_DAC_OVERRIDE",
    "CAP_DAC_READ_SEARCH",
    "CAP_FOWNER",
    "CAP_FSETID",
    "CAP_KILL",
    "CAP_SETGID",
    "CAP_SETUID",
    "CAP_SETPCAP",
    "CAP_LINUX_IMMUTABLE",
    "CAP_NET_BIND_SERVICE",
    "CAP_NET_BROADCAST",
    "CAP_NET_ADMIN",
    "CAP_NET_RAW",
    "CAP_IPC_LOCK",
    "CAP_IPC_OWNER",
    "CAP_SYS_MODULE",
    "CAP_SYS_RAWIO",
    "CAP_SYS_CHROOT",
    "CAP_SYS_PTRACE",
    "CAP_SYS_PACCT",
    "CAP_SYS_ADMIN",
    "CAP_SYS_BOOT",
    "CAP_SYS_NICE",
    "CAP_SYS_RESOURCE",
    "CAP_SYS_TIME",
    "CAP_SYS_TTY_CONFIG",
    "CAP_MKNOD",
    "CAP_LEASE",
    "CAP_AUDIT_WRITE",
    "CAP_AUDIT_CONTROL",
    "CAP_SETFCAP",
    "CAP_MAC_OVERRIDE",
    "CAP_MAC_ADMIN",
    "CAP_SYSLOG",
    "CAP_WAKE_ALARM",
    "CAP_BLOCK_SUSPEND",
    "CAP_AUDIT_READ",
    "CAP_PERFMON",
    "CAP_BPF",
    "CAP_CHECKPOINT_RESTORE",
};

// Takes the first line whose key matches and parses its value as hex: "CapPrm:\t0000000000003000"
// gives 0x3000. A missing key gives 0.
std::uint64_t hexField(std::string_view status, std::string_view name) {
    for (std::string_view line : linesOf(status)) {
        std::string_view key, value;
        if (keyValue(line, key, value) && key == name) {
            return std::strtoull(std::string(value).c_str(), nullptr, 16);
        }
    }
    return 0;
}

std::string ipv4Text(const sockaddr* address) {
    // A null address or any family other than IPv4 gives an empty string.
    if (address == nullptr || address->sa_family != AF_INET) {
        return {};
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    return text;
}

// A lease file of a DHCP client names the interface: dhclient, systemd-networkd and
// NetworkManager each keep one.
bool hasDhcpLease(const std::string& interfaceName) {
    const char* folders[] = {"/var/lib/dhcp", "/var/lib/dhclient", "/run/systemd/netif/leases",
                             "/var/lib/NetworkManager"};
    // systemd-networkd names its lease files by interface index. For an unknown name
    // if_nametoindex returns 0, giving "0".
    const std::string index = std::to_string(::if_nametoindex(interfaceName.c_str()));
    for (const char* folder : folders) {
        DIR* dir = ::opendir(folder);
        if (dir == nullptr) {
            continue;
        }
        bool found = false;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // Other folders match any file name that contains both the interface name and "lease".
            if ((name.find(interfaceName) != std::string::npos && name.find("lease") != std::string::npos) ||
                (std::string_view(folder) == "/run/systemd/netif/leases" && name == index)) {
                found = true;
                break;
            }
        }
        ::closedir(dir);
        if (found) {
            return true;
        }
    }
    return false;
}

void gatherNetwork(SystemFacts& facts) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return;
    }
    std::string interfaceName;
    // The first IPv4 interface that is up and not loopback wins, and the rest are ignored.
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_UP) == 0 ||
            (a->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        facts.ipAddress = ipv4Text(a->ifa_addr);
        facts.subnetMask = ipv4Text(a->ifa_netmask);
        interfaceName = a->ifa_name;
        break;
    }
    ::freeifaddrs(list);
    // DNS servers come from resolv.conf whatever the interface. The gateway and DHCP are looked up
    // only when an interface was found.
    const std::vector<std::string> dns = dnsServersFrom(readText("/etc/resolv.conf"));
    facts.dns1 = dns.size() > 0 ? dns[0] : std::string();
    facts.dns2 = dns.size() > 1 ? dns[1] : std::string();
    if (!interfaceName.empty()) {
        facts.gateway = gatewayFrom(readText("/proc/net/route"), interfaceName);
        facts.dhcp = hasDhcpLease(interfaceName);
    }
}

// The English name of the locale's language (glibc keeps it with the locale), else the
// locale's own name.
std::string languageName() {
    // The first non-empty variable in this order decides the locale.
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string locale;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            locale = value;
            break;
        }
    }
    // The C and POSIX locales, including "C.UTF-8" and similar, are reported as English.
    if (locale.empty() || locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0) {
        return "English";
    }
    if (locale_t l = ::newlocale(LC_ALL_MASK, locale.c_str(), static_cast<locale_t>(nullptr))) {
        std::string language = ::nl_langinfo_l(_NL_IDENTIFICATION_LANGUAGE, l);
        ::freelocale(l);
        if (language == "C" || language == "POSIX") {
            return "English";
        }
        if (!language.empty()) {
            return language;
        }
    }
    // When the locale cannot be loaded, its name is cut at '_', '.' or '@': "de_DE.UTF-8" gives
    // "de".
    return locale.substr(0, locale.find_first_of("_.@"));
}

int localeCharset() {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') {
            continue;
        }
        // Only the first non-empty variable is tried. If newlocale fails, the loop breaks and the
        // default codeset below is used.
        if (locale_t l = ::newlocale(LC_CTYPE_MASK, value, static_cast<locale_t>(nullptr))) {
            const int charset = charsetOfCodeset(::nl_langinfo_l(CODESET, l));
            ::freelocale(l);
            return charset;
        }
        break;
    }
    return charsetOfCodeset("ANSI_X3.4-1968");
}

// The driver of the first display card and its PCI id ("i915 (8086:46A6)").
std::string videoCardText() {
    // card0 is tried before card1, and the first uevent with a DRIVER line wins.
    for (const char* card : {"/sys/class/drm/card0/device/uevent", "/sys/class/drm/card1/device/uevent"}) {
        std::string driver, pciId;
        const std::string uevent = readText(card); // the lines below point into it
        for (std::string_view line : linesOf(uevent)) {
            if (line.substr(0, 7) == "DRIVER=") {
                driver = line.substr(7);
            } else if (line.substr(0, 7) == "PCI_ID=") {
                pciId = line.substr(7);
            }
        }
        if (!driver.empty()) {
            return pciId.empty() ? driver : driver + " (" + pciId + ")";
        }
    }
    return {};
}

// Holds the pointer without owning it; the installer keeps the object alive.
std::atomic<ProgramFacts*> g_programFacts{nullptr};

} // namespace

std::string processorFrom(std::string_view cpuinfo) {
    std::string vendor, family, model, stepping;
    for (std::string_view line : linesOf(cpuinfo)) {
        std::string_view key, value;
        // A blank line after a vendor has been seen ends the first processor's block; later
        // processors are not read.
        if (line.empty() && !vendor.empty()) {
            break; // the first processor only
        }
        if (!keyValue(line, key, value)) {
            continue;
        }
        // A non-empty model name wins at once over the vendor, family, model and stepping fields.
        if (key == "model name" && !value.empty()) {
            return std::string(value);
        }
        if (key == "vendor_id") {
            vendor = value;
        } else if (key == "cpu family") {
            family = value;
        } else if (key == "model") {
            model = value;
        } else if (key == "stepping") {
            stepping = value;
        }
    }
    if (vendor.empty()) {
        return {};
    }
    // Vendor "V", family "6", model "2" and stepping "1" give "V - Family 6 Model 2 Stepping 1".
    return vendor + " - Family " + family + " Model " + model + " Stepping " + stepping;
}

std::vector<std::string> dnsServersFrom(std::string_view resolvConf) {
    std::vector<std::string> servers;
    for (std::string_view line : linesOf(resolvConf)) {
        line = trimmed(line);
        // Needs "nameserver" followed by a blank or a tab, so "nameservers" and a bare
        // "nameserver" are skipped.
        if (line.substr(0, 10) != "nameserver" || line.size() < 11 || (line[10] != ' ' && line[10] != '\t')) {
            continue;
        }
        std::string_view address = trimmed(line.substr(11));
        address = address.substr(0, address.find_first_of(" \t#;"));
        if (!address.empty()) {
            servers.emplace_back(address);
        }
    }
    return servers;
}

std::string gatewayFrom(std::string_view route, std::string_view interfaceName) {
    for (std::string_view line : linesOf(route)) {
        // Iface Destination Gateway Flags ... in hex, the address in memory order.
        char name[IF_NAMESIZE + 1] = {};
        unsigned destination = 0, gateway = 0, flags = 0;
        // The column header line fails the %x conversions and is skipped like any malformed line.
        if (std::sscanf(std::string(line).c_str(), "%16s %x %x %x", name, &destination, &gateway, &flags) !=
            4) {
            continue;
        }
        // Only the default route (destination 0) of the named interface with the gateway flag 0x2
        // counts.
        if (interfaceName == name && destination == 0 && (flags & 0x2u) != 0) {
            in_addr address{};
            // The file prints the address in memory order, so it goes straight into s_addr without
            // a byte swap. On a little-endian host "0101A8C0" gives 192.168.1.1.
            address.s_addr = gateway;
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &address, text, sizeof text);
            return text;
        }
    }
    return {};
}

std::string capabilityName(int number) {
    if (number >= 0 && number < static_cast<int>(std::size(kCapabilityNames))) {
        return kCapabilityNames[number];
    }
    // Numbers past the table get a plain numeric name, such as "CAP_41".
    return "CAP_" + std::to_string(number);
}

std::vector<std::pair<std::string, bool>> capabilitiesFrom(std::string_view status) {
    // Lists every permitted capability in bit order, each with whether it is also effective.
    const std::uint64_t permitted = hexField(status, "CapPrm");
    const std::uint64_t effective = hexField(status, "CapEff");
    std::vector<std::pair<std::string, bool>> list;
    for (int bit = 0; bit < 64; ++bit) {
        if ((permitted >> bit & 1u) != 0) {
            list.emplace_back(capabilityName(bit), (effective >> bit & 1u) != 0);
        }
    }
    return list;
}

int charsetOfCodeset(std::string_view codeset) {
    std::string upper;
    for (char c : codeset) {
        // Removes '-' and '_' and upper-cases, so "UTF-8" becomes "UTF8" and "ANSI_X3.4-1968"
        // becomes "ANSIX3.41968".
        if (c != '-' && c != '_') {
            upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    if (upper.rfind("GB", 0) == 0 || upper == "CP936" || upper == "EUCCN") {
        return 134;
    }
    if (upper.rfind("BIG5", 0) == 0 || upper == "CP950") {
        return 136;
    }
    if (upper == "ANSIX3.41968" || upper == "ASCII" || upper == "ISO88591" || upper == "CP1252") {
        return 0;
    }
    // Every codeset not matched above, UTF-8 included, gives 1.
    return 1;
}

SystemFacts gatherSystemFacts(const std::string& programPath, std::vector<std::string>* leftOut) {
    SystemFacts facts;
    facts.userId = GetUserName();
    facts.userName = GetRegisteredOwner();
    facts.privileges = capabilitiesFrom(readText("/proc/self/status"));
    facts.computerName = GetComputerName();
    struct sysinfo info {};
    if (::sysinfo(&info) == 0) {
        // Cast to 64 bits before multiplying by mem_unit, so large memory sizes do not overflow
        // the native type.
        facts.totalMemory = static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
        // Kept only when /proc/meminfo has no MemAvailable line, since the loop below overwrites
        // it.
        facts.freeMemory = static_cast<std::uint64_t>(info.freeram + info.bufferram) * info.mem_unit;
        facts.systemUpTime = info.uptime;
    }
    // "MemAvailable" counts the page cache the system gives back, as free memory is meant.
    const std::string meminfo = readText("/proc/meminfo"); // the lines below point into it
    for (std::string_view line : linesOf(meminfo)) {
        std::string_view key, value;
        if (keyValue(line, key, value) && key == "MemAvailable") {
            // "8123456 kB" parses up to the blank and is scaled from kilobytes to bytes.
            facts.freeMemory = std::strtoull(std::string(value).c_str(), nullptr, 10) * 1024;
        }
    }
    // Keeps the trailing '/': "/opt/app/bin/app" gives "/opt/app/bin/". A path with no '/' gives
    // an empty folder and "." is used.
    const std::string folder = programPath.substr(0, programPath.rfind('/') + 1);
    struct statvfs disk {};
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &disk) == 0) {
        facts.diskKnown = true;
        facts.totalDisk = static_cast<std::uint64_t>(disk.f_blocks) * disk.f_frsize;
        // f_bavail counts the blocks available to unprivileged users, not every free block.
        facts.freeDisk = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    }
    facts.processor = processorFrom(readText("/proc/cpuinfo"));
    facts.videoCard = videoCardText();
    facts.osType = GetOsName();
    utsname u{};
    if (::uname(&u) == 0) {
        facts.osBuild = u.release;
        facts.osUpdate = std::string(trimmed(u.version));
    }
    facts.language = languageName();
    facts.charset = localeCharset();
    // Only the network step is guarded; exceptions from the other steps propagate to the caller.
    try {
        gatherNetwork(facts);
    } catch (const std::exception& e) {
        // A default SystemFacts supplies the reset values, so partial network results from before
        // the throw are not reported.
        const SystemFacts none;
        facts.ipAddress = none.ipAddress;
        facts.subnetMask = none.subnetMask;
        facts.gateway = none.gateway;
        facts.dns1 = none.dns1;
        facts.dns2 = none.dns2;
        facts.dhcp = none.dhcp;
        if (leftOut != nullptr) {
            leftOut->push_back(std::string("the network (") + e.what() + ")");
        }
    }
    return facts;
}

void installProgramFacts(ProgramFacts* facts) {
    // Stores the pointer without taking ownership; passing nullptr clears it.
    g_programFacts.store(facts);
}

ProgramFacts* installedProgramFacts() {
    return g_programFacts.load();
}

} // namespace hj::reports
