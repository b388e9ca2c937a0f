#pragma once

#include <QtGlobal>
#include <algorithm>
#include <thread>
#include <vector>

namespace hj::records {

// Work over many lines is cut into contiguous chunks of at least `minPerChunk` items, one
// chunk per processor (at most 8).
inline int chunkCount(qsizetype count, qsizetype minPerChunk = 20000) {
    const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    return int(std::clamp<qsizetype>(count / std::max<qsizetype>(minPerChunk, 1), 1, threads));
}

// Runs work(chunk, begin, end) for the chunks of [0, count), each on a thread of its own
// (the calling thread takes chunk 0). `work` must not throw and must write only what its
// chunk owns. Returns when every chunk is done.
template <class Work> void inChunks(qsizetype count, Work&& work, qsizetype minPerChunk = 20000) {
    const int chunks = chunkCount(count, minPerChunk);
    std::vector<std::thread> pool;
    pool.reserve(std::size_t(chunks - 1));
    for (int c = 1; c < chunks; ++c) {
        pool.emplace_back(
            [&work, c, chunks, count] { work(c, count * c / chunks, count * (c + 1) / chunks); });
    }
    work(0, qsizetype(0), count / chunks);
    for (std::thread& t : pool) {
        t.join();
    }
}

} // namespace hj::records
