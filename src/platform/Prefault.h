#pragma once

#include <QtGlobal>
#include <cstdint>
#include <sys/mman.h>

namespace hj::platform {

// Makes the pages of a big buffer that is about to be filled present in one call instead
// of one fault per page, which on a virtual machine costs more than filling them. Buffers
// under 256 KiB, and kernels without the call, are left alone: their pages come on first
// touch as usual. Nothing in the buffer changes.
// Thread safety: reentrant.
inline void prefault(const void* data, qsizetype bytes) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::uintptr_t page = 4096;
    if (bytes < qsizetype(256 * 1024)) {
        return;
    }
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + std::uintptr_t(bytes)) & ~(page - 1);
    if (end > begin) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

// Room for `count` more items in a list, made present.
template <class List> void reservePresent(List& list, qsizetype count) {
    list.reserve(list.size() + count);
    prefault(list.constData() + list.size(),
             (list.capacity() - list.size()) * qsizetype(sizeof(*list.constData())));
}

} // namespace hj::platform
