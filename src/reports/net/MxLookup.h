#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hj::reports {

// Where and how the mail exchanger of a domain is asked for.
struct MxLookupSettings {
    // The machine's DNS servers are the "nameserver" lines of this file.
    std::string resolvConfPath = "/etc/resolv.conf";
    // Port of the DNS servers (53; another only for tests on loopback).
    std::uint16_t dnsPort = 53;
    // Asks a public DNS server when every server of the machine failed.
    bool publicFallback = true;
};

// The public DNS server asked last when publicFallback is on.
inline constexpr std::string_view kPublicDnsServer = "223.5.5.5";

struct MxRecord {
    std::uint16_t preference = 0;
    std::string exchange;
};

enum class DnsReplyStatus {
    Ok,         // a reply to the query (records may be empty)
    NotOurs,    // another identifier, not a reply, or another question: ignored
    Malformed,  // cut short, bad name, pointer loop
    ServerError // a reply with a non-zero response code
};

struct DnsReply {
    DnsReplyStatus status = DnsReplyStatus::Malformed;
    int responseCode = 0;
    std::vector<MxRecord> records;
};

// The "nameserver" addresses of a resolv.conf text, in order (comments and other lines
// skipped). Pure.
std::vector<std::string> parseResolvConf(std::string_view text);

// The query for the MX records of `domain` with the identifier `id`: header with
// recursion desired, one question of type MX class IN. False with a message for a
// domain that cannot be a DNS name (empty label, label over 63, name over 253). Pure.
bool buildMxQuery(std::string_view domain, std::uint16_t id, std::string& query,
                  std::string* error = nullptr);

// Reads a reply to buildMxQuery(domain, id). Every length and name pointer is checked
// against the message; a name may follow at most 16 pointers and is at most 255 bytes.
// Pure; safe on any bytes (the fuzz targets call it).
DnsReply parseMxReply(std::string_view message, std::uint16_t id, std::string_view domain);

// The exchange with the lowest preference (the first of equal ones); empty when there is
// none or it is the null exchange ".".
std::string bestExchange(const std::vector<MxRecord>& records);

// The domain of an address: the text after the first "@", or the whole text.
std::string mailDomain(std::string_view address);

// The mail exchanger of the address's domain. Each DNS server in turn (then the public
// fallback when on) gets up to 3 attempts with a fresh random identifier; attempt n
// waits (timeoutMs + 150) / 3 + 100 * n ms for an answer, ignoring datagrams that do not
// answer the query. False with "Cannot resolve the "<domain>" MX record." when no server
// names an exchange. Thread safety: any thread. Not for fault handlers.
bool GetMXServer(std::string_view address, int timeoutMs, const MxLookupSettings& settings,
                 std::string& server, std::string* error = nullptr);

} // namespace hj::reports
