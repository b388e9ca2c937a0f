// The one HTTP client against a small web server on loopback.
#include "PeerProcess.h"
#include "TestHttpServer.h"
#include "support/ScratchDir.h"

#include "net/HttpClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace hj::net {
namespace {

using test::TestHttpServer;
using test::TestReply;
using test::TestRequest;

std::string local(std::uint16_t port, const std::string& scheme = "http") {
    return scheme + "://127.0.0.1:" + std::to_string(port);
}

HttpRequest plainRequest(const std::string& url) {
    HttpRequest request;
    request.url = url;
    request.allowPlainHttp = true;
    return request;
}

struct Collected {
    HttpResult result;
    std::string body;
};

Collected fetch(const HttpRequest& request, HttpSession* session = nullptr) {
    Collected c;
    // The sink appends each chunk and returns true, so the transfer is never cut short from this
    // side.
    const HttpSink sink = [&c](const char* data, std::size_t size) {
        c.body.append(data, size);
        return true;
    };
    // With a session, the request goes through that session's perform and shares its cookies.
    // Without one, the free httpRequest is used.
    c.result = session != nullptr ? session->perform(request, sink) : httpRequest(request, sink);
    return c;
}

TEST(HttpClient, ASessionKeepsItsCookiesAndLoneRequestsHaveTheirOwn) {
    TestHttpServer server([](const TestRequest& request) {
        if (request.path == "/login") {
            return TestReply{200, "in", {{"Set-Cookie", "sid=s1; Path=/"}}};
        }
        // Echoes the sid cookie the request carried, or none. Each fetch's body therefore shows
        // which cookie store was used.
        const auto sid = request.cookies.find("sid");
        return TestReply{200, sid == request.cookies.end() ? "none" : sid->second};
    });
    const std::string check = local(server.port()) + "/check";
    HttpSession session;
    ASSERT_TRUE(fetch(plainRequest(local(server.port()) + "/login"), &session).result.ok());
    EXPECT_EQ(fetch(plainRequest(check), &session).body, "s1");
    // A lone request and a fresh session both get none: the s1 set during login lives only in the
    // first session.
    EXPECT_EQ(fetch(plainRequest(check)).body, "none");
    HttpSession other;
    EXPECT_EQ(fetch(plainRequest(check), &other).body, "none");
}

TEST(HttpClient, RedirectsNeverLeadFromHttpsBackToHttp) {
    test::ScratchDir dir;
    // The self-signed certificate written here is handed to the client as caFile below, so the
    // https server's certificate is accepted.
    ASSERT_TRUE(test::makeTestCertificate(dir.path().string()));
    TestHttpServer plain([](const TestRequest&) { return TestReply{200, "plain"}; });
    TestHttpServer secure(
        [&plain](const TestRequest& request) {
            if (request.path == "/down") {
                return TestReply{302, "", {{"Location", local(plain.port()) + "/landed"}}};
            }
            return TestReply{200, "secure"};
        },
        dir.file("cert.pem"), dir.file("key.pem"));
    // up redirects from plain http to the https server, the direction that is allowed.
    TestHttpServer up([&secure](const TestRequest&) {
        return TestReply{302, "", {{"Location", local(secure.port(), "https") + "/landed"}}};
    });

    const struct {
        const char* name;
        std::string url;
        HttpStatus status;
        const char* body;
    } cases[] = {
        {"https to http, plain http allowed", local(secure.port(), "https") + "/down", HttpStatus::Redirected,
         ""},
        {"http to https", local(up.port()) + "/up", HttpStatus::Ok, "secure"},
    };
    // The first case must stop at Redirected with an empty body even though plain http is allowed.
    // The second case follows its redirect and gets secure's body.
    for (const auto& c : cases) {
        HttpRequest request = plainRequest(c.url);
        request.caFile = dir.file("cert.pem");
        const Collected got = fetch(request);
        EXPECT_EQ(got.result.status, c.status) << c.name << ": " << got.result.message;
        EXPECT_EQ(got.body, c.body) << c.name;
    }
    // The plain server must have seen no request at all. This shows the https-to-http hop was
    // never followed, rather than followed and its answer dropped.
    EXPECT_TRUE(plain.requests().empty()) << "nothing went out unencrypted after https";
}

TEST(HttpClient, OnlyA2xxAnswerDeliversItsBody) {
    TestHttpServer server([](const TestRequest& request) {
        if (request.path == "/page") {
            return TestReply{200, "the page"};
        }
        if (request.path == "/missing") {
            return TestReply{404, "<html>not here</html>"};
        }
        return TestReply{500, ""};
    });
    const struct {
        const char* path;
        HttpStatus status;
        long code;
        const char* body;
        const char* detail;
    } cases[] = {
        {"/page", HttpStatus::Ok, 200, "the page", ""},
        {"/missing", HttpStatus::HttpError, 404, "", "HTTP 404 Refused"},
        {"/broken", HttpStatus::HttpError, 500, "", "HTTP 500 Refused"},
    };
    // 404 and 500 both map to HttpError and keep their code. The error page never reaches the
    // sink, and detail reads HTTP <code> Refused.
    for (const auto& c : cases) {
        const Collected got = fetch(plainRequest(local(server.port()) + c.path));
        EXPECT_EQ(got.result.status, c.status) << c.path;
        EXPECT_EQ(got.result.httpCode, c.code) << c.path;
        EXPECT_EQ(got.body, c.body) << c.path;
        EXPECT_EQ(got.result.detail, c.detail) << c.path;
        // message is empty only for Ok, so every failure carries some text.
        EXPECT_EQ(got.result.message.empty(), c.status == HttpStatus::Ok) << c.path;
    }
}

TEST(HttpClient, AnAnswerThatDoesNotComeEndsAfterTheStallTime) {
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
    // The handler holds back its reply for up to ten seconds, until released is set. The client
    // therefore sees no answer bytes once its upload is done.
    TestHttpServer server([&](const TestRequest&) {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
        return TestReply{200, "too late"};
    });
    // A 200 KiB body makes the upload a real transfer, so uploadProgress reports a meaningful
    // total.
    const std::string body(200 * 1024, 'r');
    HttpRequest request = plainRequest(local(server.port()) + "/receive");
    request.method = HttpMethod::Post;
    request.body = body;
    request.contentType = "application/octet-stream";
    // With stallSeconds at 1, the client should give up about a second after the last byte moved,
    // long before the handler's ten-second wait ends.
    request.stallSeconds = 1;
    std::int64_t total = 0;
    std::int64_t sent = 0;
    HttpHooks hooks;
    hooks.uploadProgress = [&](std::int64_t t, std::int64_t s) {
        total = t;
        sent = s;
    };
    const auto start = std::chrono::steady_clock::now();
    const HttpResult result = httpRequest(request, {}, hooks);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    wake.notify_all();
    EXPECT_EQ(result.status, HttpStatus::TimedOut) << result.message;
    EXPECT_EQ(result.curlCode, 28) << "libcurl's code for a time-out";
    // Four seconds leaves room over the one-second stall for a slow machine, yet still fails if
    // the client waited for the ten-second reply.
    EXPECT_LT(elapsed, std::chrono::seconds(4)) << "noticed about a second after the last byte moved";
    EXPECT_EQ(total, std::int64_t(body.size()));
    EXPECT_EQ(sent, total) << "the request went out whole before the wait";
    // Exactly one request was recorded, and its body matches byte for byte, so the time-out cut
    // nothing short on the server side.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, body);
}

} // namespace
} // namespace hj::net
