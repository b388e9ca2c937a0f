/*
 * Tests the MX lookup pieces. buildMxQuery and mailDomain are checked directly. parseMxReply and
 * bestExchange are checked against replies built by mxReply or patched by hand. parseResolvConf is
 * checked on sample text, and GetMXServer runs end to end against DnsTestServer instances on
 * loopback. Patched replies set byte 7, the low byte of the answer count, and append raw records,
 * so compression pointers can aim anywhere. GetMXServer reads its nameservers from a scratch
 * resolv.conf, uses the test port and has the public fallback off, so only the test servers are
 * asked.
 */
#include "DnsTestServer.h"
#include "support/ScratchDir.h"

#include "reports/net/MxLookup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace hj::reports {
namespace {

using namespace std::chrono_literals;

std::string queryFor(const std::string& domain, std::uint16_t id = 0x1234) {
    std::string query;
    EXPECT_TRUE(buildMxQuery(domain, id, query));
    return query;
}

TEST(MxQuery, AsksOneMxQuestionWithRecursion) {
    const std::string query = queryFor("mail.example.test", 0x4142);
    const std::string expected = std::string("\x41\x42\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12) +
                                 "\x04mail\x07"
                                 "example\x04test" +
                                 std::string("\0\0\x0f\0\x01", 5);
    EXPECT_EQ(query, expected);
    std::string error;
    std::string ignored;
    // These are rejected: an empty label between two dots, a 64-character label, and an empty
    // domain.
    EXPECT_FALSE(buildMxQuery("a..b", 1, ignored, &error));
    EXPECT_FALSE(buildMxQuery(std::string(64, 'x') + ".test", 1, ignored, &error));
    EXPECT_FALSE(buildMxQuery("", 1, ignored, &error));
    // The part after '@' is taken, and a bare domain comes back unchanged.
    EXPECT_EQ(mailDomain("someone@example.test"), "example.test");
    EXPECT_EQ(mailDomain("example.test"), "example.test");
}

TEST(MxReply, NamesPointersAndDamagedReplies) {
    const std::string query = queryFor("example.test");
    struct Case {
        const char* what;
        std::string reply;
        DnsReplyStatus status;
        std::string best;
    };
    // One answer whose exchange name is "mx" followed by a pointer given by `target`
    // (-1: to the "mx" label itself).
    auto withPointer = [&](int target) {
        std::string reply = test::mxReply(query, {});
        // Byte 7 is the low byte of the answer count, because mxReply writes the id, flags,
        // question count and answer count as consecutive 16-bit fields.
        reply[7] = 1;
        reply += std::string("\xC0\x0c\0\x0f\0\x01\0\0\0\0\0\x07\0\x0a", 14);
        const std::size_t label = reply.size();
        reply += "\x02mx";
        // -1 aims the pointer at the "mx" label just written, so following it rereads the same
        // name forever. 0x3FFF, the largest 14-bit offset, lies past the reply's end. 12 reaches
        // the question's name and gives mx.example.test.
        const std::size_t to = target < 0 ? label : static_cast<std::size_t>(target);
        // A pointer is two bytes: the top two bits set, then a 14-bit offset, so offset 12 becomes
        // C0 0C.
        reply += static_cast<char>(0xC0 | (to >> 8));
        reply += static_cast<char>(to & 0xFF);
        return reply;
    };
    // The example.test query is 30 bytes: a 12-byte header, a 14-byte name, and type and class.
    // The answer's fixed fields end at byte 42, so "cut short" at 40 stops inside them. "header
    // only" is one byte short of 12.
    const Case cases[] = {
        {"pointer into the question", test::mxReply(query, {{10, "mx1@"}}), DnsReplyStatus::Ok,
         "mx1.example.test"},
        {"lowest preference wins",
         test::mxReply(query, {{20, "b.example.test"}, {10, "a.example.test"}, {30, "c.example.test"}}),
         DnsReplyStatus::Ok, "a.example.test"},
        {"first of equal preferences", test::mxReply(query, {{5, "x@"}, {5, "y@"}}), DnsReplyStatus::Ok,
         "x.example.test"},
        {"null exchange", test::mxReply(query, {{0, ""}}), DnsReplyStatus::Ok, ""},
        {"another identifier", test::mxReply(query, {{10, "mx@"}}, 1), DnsReplyStatus::NotOurs, ""},
        {"another question", test::mxReply(queryFor("other.test"), {{10, "mx@"}}), DnsReplyStatus::NotOurs,
         ""},
        {"no such domain", test::mxReply(query, {}, 0, 3), DnsReplyStatus::ServerError, ""},
        {"cut short", test::mxReply(query, {{10, "mx@"}}).substr(0, 40), DnsReplyStatus::Malformed, ""},
        {"header only", query.substr(0, 11), DnsReplyStatus::Malformed, ""},
        {"pointer loop", withPointer(-1), DnsReplyStatus::Malformed, ""},
        {"pointer past the end", withPointer(0x3FFF), DnsReplyStatus::Malformed, ""},
        {"pointer to the question", withPointer(12), DnsReplyStatus::Ok, "mx.example.test"},
    };
    for (const Case& c : cases) {
        // Status and best exchange are checked together; every non-Ok case here expects an empty
        // best.
        const DnsReply reply = parseMxReply(c.reply, 0x1234, "example.test");
        EXPECT_EQ(reply.status, c.status) << c.what;
        EXPECT_EQ(bestExchange(reply.records), c.best) << c.what;
    }
}

TEST(MxReply, PointerChainsAreCutOff) {
    const std::string query = queryFor("example.test");
    // 20 pointers, each to the one before, ending at the question's name.
    std::string reply = test::mxReply(query, {});
    reply[7] = 1; // one answer
    const std::size_t chainStart = reply.size();
    for (int i = 0; i < 20; ++i) {
        // Pointer i sits at chainStart plus 2i. The first one aims at 12, and each later one at
        // the pointer before it.
        const std::size_t target = i == 0 ? 12 : chainStart + 2 * (i - 1);
        reply += static_cast<char>(0xC0 | (target >> 8));
        reply += static_cast<char>(target & 0xFF);
    }
    // The answer's owner points at the last pointer, so resolving it takes 21 jumps. Every jump
    // goes backward and the chain does end, so Malformed here shows that the number of jumps is
    // limited, not just loops detected.
    const std::size_t owner = reply.size() - 2;
    reply += static_cast<char>(0xC0 | (owner >> 8));
    reply += static_cast<char>(owner & 0xFF);
    reply += std::string("\0\x0f\0\x01\0\0\0\0\0\x04\0\x0a\xC0\x0c", 14);
    EXPECT_EQ(parseMxReply(reply, 0x1234, "example.test").status, DnsReplyStatus::Malformed);
}

TEST(ResolvConf, NameserverLinesInOrder) {
    // Only nameserver lines count, in file order. Extra spaces and a trailing '#' comment are
    // dropped, and a line starting with ';' is ignored.
    EXPECT_EQ(parseResolvConf("# local\nsearch example.test\nnameserver 127.0.0.53\n"
                              "nameserver  ::1 # six\n;nameserver 9.9.9.9\noptions edns0\n"),
              (std::vector<std::string>{"127.0.0.53", "::1"}));
}

// Two servers on one port: 127.0.0.2 stays silent, 127.0.0.1 first answers with another
// identifier, then properly.
TEST(MxLookup, SilentServerThenAWrongIdentifierThenTheAnswer) {
    std::unique_ptr<test::DnsTestServer> silent;
    std::unique_ptr<test::DnsTestServer> answering;
    for (int i = 0; i < 20 && !(silent && silent->bound()); ++i) {
        answering = std::make_unique<test::DnsTestServer>("127.0.0.1", 0, [](const std::string& query) {
            // The first datagram's identifier is off by 7, so the lookup must skip it and wait for
            // the second, where localhost has the lowest preference, 10.
            return std::vector<std::string>{
                test::mxReply(query, {{1, "spoofed.example.test"}}, 7),
                test::mxReply(query, {{20, "backup@"}, {10, "localhost"}, {30, "third@"}}),
            };
        });
        silent = std::make_unique<test::DnsTestServer>(
            "127.0.0.2", answering->port(), [](const std::string&) { return std::vector<std::string>{}; });
    }
    ASSERT_TRUE(silent->bound());
    test::ScratchDir dir;
    // The silent server is listed first, so its attempts happen before the answering server is
    // asked.
    std::ofstream(dir.file("resolv.conf")) << "nameserver 127.0.0.2\nnameserver 127.0.0.1\n";
    MxLookupSettings settings;
    settings.resolvConfPath = dir.file("resolv.conf");
    settings.dnsPort = answering->port();
    settings.publicFallback = false;

    const auto start = std::chrono::steady_clock::now();
    std::string server;
    std::string error;
    ASSERT_TRUE(GetMXServer("dev@Example.Test", 300, settings, server, &error)) << error;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(server, "localhost");
    // Three attempts at the silent one: 150, 250 and 350 ms.
    EXPECT_GE(took, 700ms);
    EXPECT_LT(took, 3s);
    const auto asked = silent->queries();
    ASSERT_EQ(asked.size(), 3u);
    // This check fails only if all three identifiers sent to the silent server are equal.
    EXPECT_FALSE(asked[0].substr(0, 2) == asked[1].substr(0, 2) &&
                 asked[1].substr(0, 2) == asked[2].substr(0, 2))
        << "the identifier is drawn anew for each attempt";
}

TEST(MxLookup, NoAnswerAnywhereIsAnErrorWithoutThePublicServer) {
    test::DnsTestServer refusing(
        "127.0.0.1", 0, [](const std::string& query) { return std::vector{test::mxReply(query, {}, 0, 3)}; });
    test::ScratchDir dir;
    std::ofstream(dir.file("resolv.conf")) << "nameserver 127.0.0.1\n";
    MxLookupSettings settings;
    settings.resolvConfPath = dir.file("resolv.conf");
    settings.dnsPort = refusing.port();
    settings.publicFallback = false;
    std::string server;
    std::string error;
    EXPECT_FALSE(GetMXServer("nowhere.test", 300, settings, server, &error));
    EXPECT_EQ(error, "Cannot resolve the \"nowhere.test\" MX record.");
    // A server-error reply ends the attempts at that server, with no retry.
    EXPECT_EQ(refusing.queries().size(), 1u) << "an answer is final for that server";
}

} // namespace
} // namespace hj::reports
