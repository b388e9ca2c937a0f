/*
 * Creates one fresh scratch folder per test under the build folder's test-scratch folder and
 * removes it on destruction unless it is kept; also reads whole files and builds paths to
 * committed fixtures.
 */
#include "support/ScratchDir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace hj::test {

namespace {
std::atomic<unsigned> g_counter{0};
}

ScratchDir::ScratchDir() {
    const auto base = std::filesystem::path(HJ_BINARY_DIR) / "test-scratch";
    std::filesystem::create_directories(base);
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The process id, a steady-clock stamp and a counter shared across the process together
        // keep names apart between parallel test binaries and between objects in one binary;
        // create_directory returns false when the name exists.
        auto candidate = base / ("t" + std::to_string(::getpid()) + "-" + std::to_string(stamp) + "-" +
                                 std::to_string(g_counter++));
        if (std::filesystem::create_directory(candidate)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch folder under " + base.string());
}

ScratchDir::~ScratchDir() {
    // Setting HJ_KEEP_SCRATCH keeps every folder; a removal error goes into ec so the destructor
    // never throws.
    if (!m_keep && !getenv("HJ_KEEP_SCRATCH")) {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
}

std::filesystem::path fixtureDir(const std::string& area) {
    return std::filesystem::path(HJ_TEST_DATA_DIR) / area;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace hj::test
