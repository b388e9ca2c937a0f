#pragma once

namespace hj::test {

// Allocation control of a test program that links AllocationSwitch.cpp, which replaces
// malloc and its kin by forwarders to the C library's own: while failing, every
// allocation returns null (operator new then throws std::bad_alloc); while counting,
// allocations are counted. Without effect in the sanitizer build, whose allocator
// cannot be replaced (allocationSwitchWorks() tells).
void failAllocations(bool fail);
void countAllocations(bool count);
long allocationCount();
bool allocationSwitchWorks();

} // namespace hj::test
