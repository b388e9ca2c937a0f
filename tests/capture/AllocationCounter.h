#pragma once

// Counts the allocations (operator new) the calling thread makes while an
// AllocationCounter lives: the look-up and disassembly paths must make none.

namespace hj::test {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;
    long count() const;
};

} // namespace hj::test
