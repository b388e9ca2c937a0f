#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace hj::test {

struct TestFile {
    std::string fileName;
    std::string data;
};

// One request as the server read it.
struct TestRequest {
    std::string method;
    std::string path;                           // without the query
    std::string query;                          // raw
    std::map<std::string, std::string> headers; // names lower case
    std::map<std::string, std::string> cookies;
    std::string body;
    std::vector<std::pair<std::string, std::string>> fields; // query, url-encoded or multipart
    std::map<std::string, TestFile> files;
    bool hasMultipartBoundary = false;

    // The value of the first field `name` ("" when none) and whether there is one.
    std::string field(const std::string& name) const;
    bool hasField(const std::string& name) const;
};

struct TestReply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// A small HTTP/1.1 server on 127.0.0.1 for the web tests, optionally over TLS with the
// given certificate. One request per connection. Records every request.
class TestHttpServer {
public:
    using Handler = std::function<TestReply(const TestRequest&)>;

    explicit TestHttpServer(Handler handler, const std::string& certFile = {},
                            const std::string& keyFile = {});
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    std::uint16_t port() const { return m_port; }
    std::vector<TestRequest> requests() const;

private:
    void serve(int fd);

    Handler m_handler;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    void* m_tls = nullptr;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<TestRequest> m_requests;
    std::thread m_thread;
};

// Percent-decoding with "+" as blank.
std::string formDecode(const std::string& text);

} // namespace hj::test
