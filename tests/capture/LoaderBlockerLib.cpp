// Loaded by the crash-path tests on a thread of their own: its start step holds the
// dynamic loader's locks (dlopen's, and dl_iterate_phdr's inside it) until the test
// lets it go. The test passes two pipe descriptors in HJ_LOADER_BLOCK ("<inside> <go>").
#include <cstdio>
#include <cstdlib>
#include <link.h>
#include <unistd.h>

namespace {

int g_go = -1;

int waitForGo(dl_phdr_info*, std::size_t, void*) {
    char c;
    while (::read(g_go, &c, 1) < 0) {
    }
    return 1;
}

__attribute__((constructor)) void holdTheLoader() {
    const char* fds = std::getenv("HJ_LOADER_BLOCK");
    int inside = -1;
    if (fds == nullptr || std::sscanf(fds, "%d %d", &inside, &g_go) != 2) {
        return;
    }
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t size, void* data) {
            const int fd = *static_cast<int*>(data);
            const char c = 'i';
            while (::write(fd, &c, 1) < 0) {
            }
            return waitForGo(info, size, data);
        },
        &inside);
}

} // namespace
