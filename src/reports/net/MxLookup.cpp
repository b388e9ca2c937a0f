/*
 * Finds a domain's mail exchanger by sending its own DNS queries over UDP. GetMXServer checks the
 * domain with buildMxQuery, takes the nameservers from resolv.conf plus the optional public
 * server, and gives each up to three tries through askServer. askServer sends one query with a
 * random identifier and reads datagrams until parseMxReply accepts one or time runs out.
 * parseMxReply matches identifier and question and follows compressed names through readName.
 * bestExchange then picks the record with the lowest preference.
 */
#include "reports/net/MxLookup.h"

#include "reports/net/TrapClientSocket.h"

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/random.h>

namespace hj::reports {

namespace {

constexpr std::uint16_t kTypeMx = 15;
constexpr std::uint16_t kClassIn = 1;
// kPointerLimit bounds the compression pointers one name may follow, so a pointer loop ends as a
// failure; kNameLimit bounds the label bytes plus their length bytes.
constexpr int kPointerLimit = 16;
constexpr std::size_t kNameLimit = 255;

std::uint16_t read16(std::string_view data, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(data[at]) << 8) |
                                      static_cast<unsigned char>(data[at + 1]));
}

void put16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view withoutFinalDot(std::string_view name) {
    if (!name.empty() && name.back() == '.') {
        name.remove_suffix(1);
    }
    return name;
}

// Reads the name at `position`; `position` ends after the name's bytes in place (after the
// first pointer when there is one).
bool readName(std::string_view message, std::size_t& position, std::string& name) {
    name.clear();
    std::size_t at = position;
    std::size_t resumeAt = 0;
    int jumps = 0;
    std::size_t wireLength = 0;
    // Bytes 3 'w' 'w' 'w' 0 give "www" and leave position after the zero; a pointer C0 0C instead
    // jumps to offset 12, and position resumes two bytes after that first pointer.
    for (;;) {
        if (at >= message.size()) {
            return false;
        }
        const auto length = static_cast<unsigned char>(message[at]);
        // Top bits 11 mark a pointer, whose low 14 bits give the offset to continue from.
        if ((length & 0xC0) == 0xC0) {
            if (at + 1 >= message.size() || ++jumps > kPointerLimit) {
                return false;
            }
            const std::size_t target = read16(message, at) & 0x3FFF;
            if (jumps == 1) {
                resumeAt = at + 2;
            }
            if (target >= message.size()) {
                return false;
            }
            at = target;
            continue;
        }
        if ((length & 0xC0) != 0) {
            return false; // the extended label types are not used in answers
        }
        // The root name, a lone zero, yields an empty name, which bestExchange reads as the null
        // exchange.
        if (length == 0) {
            position = jumps > 0 ? resumeAt : at + 1;
            return true;
        }
        // Each label costs its length plus its length byte, so with labels of 63 the total reaches
        // 256 at the fourth and the name is refused.
        wireLength += length + 1;
        if (wireLength > kNameLimit || at + 1 + length > message.size()) {
            return false;
        }
        if (!name.empty()) {
            name += '.';
        }
        name.append(message.substr(at + 1, length));
        at += 1 + length;
    }
}

std::uint16_t randomId() {
    std::uint16_t id = 0;
    // getrandom is asked for both bytes; on a short read or failure, a per-thread Mersenne Twister
    // seeded from random_device gives the identifier.
    if (::getrandom(&id, sizeof id, 0) == static_cast<ssize_t>(sizeof id)) {
        return id;
    }
    static thread_local std::mt19937 fallback{std::random_device{}()};
    return static_cast<std::uint16_t>(fallback());
}

// One query to one server; true when it answered (with or without records).
bool askServer(const std::string& serverAddress, std::uint16_t port, std::string_view domain, int waitMs,
               std::vector<MxRecord>& records) {
    std::string query;
    if (!buildMxQuery(domain, randomId(), query)) {
        return false;
    }
    // The identifier is read back from the first two bytes of the query that buildMxQuery wrote.
    const std::uint16_t id = read16(query, 0);
    TrapClientSocket socket(serverAddress, port, waitMs, TrapClientSocket::Type::Datagram);
    socket.setLogging(false);
    if (!socket.Connect() || !socket.Send(query)) {
        return false;
    }
    using Clock = std::chrono::steady_clock;
    // One deadline covers every datagram read, and each read waits only the time left, so stray
    // datagrams cannot stretch the wait past waitMs.
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        socket.setTimeoutMs(static_cast<int>(left));
        std::string datagram;
        if (!socket.receiveSome(datagram, 65535)) {
            return false;
        }
        const DnsReply reply = parseMxReply(datagram, id, domain);
        switch (reply.status) {
        case DnsReplyStatus::Ok:
            records = reply.records;
            return true;
        // A non-zero response code still counts as an answer with no records, so the caller stops
        // retrying this server.
        case DnsReplyStatus::ServerError:
            records.clear();
            return true;
        case DnsReplyStatus::NotOurs:
        case DnsReplyStatus::Malformed:
            break; // keep waiting for the real answer
        }
    }
}

} // namespace

std::vector<std::string> parseResolvConf(std::string_view text) {
    std::vector<std::string> servers;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        // Text from the first '#' or ';' is dropped; a line needs the keyword "nameserver" and an
        // address, and later words are ignored.
        const std::size_t comment = line.find_first_of("#;");
        if (comment != std::string::npos) {
            line.erase(comment);
        }
        std::istringstream words(line);
        std::string keyword;
        std::string address;
        if (words >> keyword >> address && keyword == "nameserver") {
            servers.push_back(address);
        }
    }
    return servers;
}

bool buildMxQuery(std::string_view domain, std::uint16_t id, std::string& query, std::string* error) {
    domain = withoutFinalDot(domain);
    auto refuse = [&](const char* why) {
        if (error != nullptr) {
            *error = "\"" + std::string(domain) + "\" is not a mail domain (" + why + ").";
        }
        return false;
    };
    if (domain.empty()) {
        return refuse("empty");
    }
    if (domain.size() > 253) {
        return refuse("too long");
    }
    query.clear();
    put16(query, id);
    put16(query, 0x0100); // recursion desired
    put16(query, 1);
    put16(query, 0);
    put16(query, 0);
    put16(query, 0);
    std::size_t start = 0;
    // The <= test includes the last label; "a..b" or ".a" hits an empty label, while "a." was
    // already cut to "a".
    while (start <= domain.size()) {
        std::size_t dot = domain.find('.', start);
        if (dot == std::string_view::npos) {
            dot = domain.size();
        }
        const std::size_t length = dot - start;
        if (length == 0) {
            return refuse("empty label");
        }
        if (length > 63) {
            return refuse("label over 63 characters");
        }
        query += static_cast<char>(length);
        query.append(domain.substr(start, length));
        start = dot + 1;
    }
    query += '\0';
    put16(query, kTypeMx);
    put16(query, kClassIn);
    return true;
}

DnsReply parseMxReply(std::string_view message, std::uint16_t id, std::string_view domain) {
    DnsReply reply;
    // Fewer than 12 bytes cannot hold the header, so the default Malformed status stands.
    if (message.size() < 12) {
        return reply;
    }
    const std::uint16_t flags = read16(message, 2);
    // Bit 0x8000 marks a response, so an echoed query or another identifier is NotOurs.
    if (read16(message, 0) != id || (flags & 0x8000) == 0) {
        reply.status = DnsReplyStatus::NotOurs;
        return reply;
    }
    const std::uint16_t questions = read16(message, 4);
    const std::uint16_t answers = read16(message, 6);
    std::size_t position = 12;
    // The reply must repeat our question.
    if (questions != 1) {
        reply.status = DnsReplyStatus::NotOurs;
        return reply;
    }
    std::string name;
    if (!readName(message, position, name) || position + 4 > message.size()) {
        return reply;
    }
    if (!sameName(name, withoutFinalDot(domain)) || read16(message, position) != kTypeMx ||
        read16(message, position + 2) != kClassIn) {
        reply.status = DnsReplyStatus::NotOurs;
        return reply;
    }
    position += 4;
    // The low four bits of the flags are the response code; any non-zero code ends parsing before
    // the answers.
    reply.responseCode = flags & 0x000F;
    if (reply.responseCode != 0) {
        reply.status = DnsReplyStatus::ServerError;
        return reply;
    }
    // Each answer is a name, then type, class, TTL and data length (10 bytes) before its data;
    // records of other types are stepped over by their data length.
    for (std::uint16_t i = 0; i < answers; ++i) {
        if (!readName(message, position, name) || position + 10 > message.size()) {
            // An answer cut short leaves the status Malformed; records found before it stay in
            // reply, but askServer ignores them.
            return reply;
        }
        const std::uint16_t type = read16(message, position);
        const std::uint16_t dataLength = read16(message, position + 8);
        position += 10;
        if (position + dataLength > message.size()) {
            return reply;
        }
        if (type == kTypeMx) {
            if (dataLength < 3) {
                return reply;
            }
            MxRecord record;
            record.preference = read16(message, position);
            std::size_t at = position + 2;
            // The name may point anywhere in the message but must not run past its record.
            if (!readName(message, at, record.exchange) || at > position + dataLength) {
                return reply;
            }
            reply.records.push_back(std::move(record));
        }
        position += dataLength;
    }
    reply.status = DnsReplyStatus::Ok;
    return reply;
}

std::string bestExchange(const std::vector<MxRecord>& records) {
    const MxRecord* best = nullptr;
    for (const MxRecord& record : records) {
        if (record.exchange.empty()) {
            continue; // the null exchange: this domain takes no mail through this record
        }
        // Strict < keeps the first of equal preferences: {10 "b"}, {5 "a"}, {5 "c"} gives "a".
        if (best == nullptr || record.preference < best->preference) {
            best = &record;
        }
    }
    return best != nullptr ? best->exchange : std::string();
}

std::string mailDomain(std::string_view address) {
    const std::size_t at = address.find('@');
    return std::string(at == std::string_view::npos ? address : address.substr(at + 1));
}

bool GetMXServer(std::string_view address, int timeoutMs, const MxLookupSettings& settings,
                 std::string& server, std::string* error) {
    server.clear();
    const std::string domain = mailDomain(address);
    std::string queryError;
    std::string probe;
    // The probe query, with identifier 0, checks the domain before any file or network work, so a
    // bad domain fails with buildMxQuery's message.
    if (!buildMxQuery(domain, 0, probe, &queryError)) {
        if (error != nullptr) {
            *error = queryError;
        }
        return false;
    }
    std::vector<std::string> servers;
    std::ifstream file(settings.resolvConfPath);
    // A missing or unreadable file leaves the list empty, and then only the public server is
    // asked, when it is on.
    if (file) {
        std::ostringstream text;
        text << file.rdbuf();
        servers = parseResolvConf(text.str());
    }
    if (settings.publicFallback) {
        servers.emplace_back(kPublicDnsServer);
    }
    // A timeoutMs of 3000 gives waits of 1050, 1150 and 1250 ms; a negative timeout counts as 0,
    // giving 50, 150 and 250.
    const int base = (std::max(timeoutMs, 0) + 150) / 3;
    for (const std::string& dnsServer : servers) {
        for (int attempt = 0; attempt < 3 && server.empty(); ++attempt) {
            std::vector<MxRecord> records;
            if (askServer(dnsServer, settings.dnsPort, domain, base + 100 * attempt, records)) {
                server = bestExchange(records);
                break; // an answer, with or without a name: the next server is asked
            }
        }
        if (!server.empty()) {
            return true;
        }
    }
    if (error != nullptr) {
        *error = "Cannot resolve the \"" + domain + "\" MX record.";
    }
    return false;
}

} // namespace hj::reports
