#pragma once

#include <QtGlobal>
#include <algorithm>
#include <future>
#include <thread>
#include <vector>

namespace hj::records {

// Big work cut into pieces that run side by side: a big address book is read and indexed
// in a fraction of the time one processor takes.

// How many pieces work of `size` items is cut into: one below `minimum` items (threads
// would cost more than they save), else one per processor, at most eight.
inline int piecesFor(qsizetype size, qsizetype minimum) {
    if (size < minimum) {
        return 1;
    }
    const int processors = int(std::max(1u, std::thread::hardware_concurrency()));
    return int(std::clamp<qsizetype>(size / std::max<qsizetype>(minimum / 2, 1), 1, std::min(processors, 8)));
}

// Runs work(k) for every k in [0, count), the last on the calling thread, the others on
// threads of their own; returns when all are done (rethrowing what one of them threw).
template <class Work> void runSideBySide(int count, const Work& work) {
    std::vector<std::future<void>> others;
    others.reserve(std::size_t(std::max(count - 1, 0)));
    for (int k = 0; k + 1 < count; ++k) {
        others.push_back(std::async(std::launch::async, [&work, k] { work(k); }));
    }
    if (count > 0) {
        work(count - 1);
    }
    for (std::future<void>& f : others) {
        f.get();
    }
}

// Where `size` items cut into `pieces` begin: pieces + 1 bounds, the first 0, the last size.
inline std::vector<qsizetype> pieceBounds(qsizetype size, int pieces) {
    std::vector<qsizetype> bounds;
    for (int k = 0; k <= pieces; ++k) {
        bounds.push_back(size * k / std::max(pieces, 1));
    }
    return bounds;
}

} // namespace hj::records
