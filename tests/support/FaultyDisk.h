#pragma once

#include "support/ScratchDir.h"

#include <string>

namespace hj::test {

// A folder on a disk that a test makes full or read-only, for the saves that must then
// keep the old file and say so. Where the test process may mount (CI runs as root), the
// folder is a small tmpfs of its own, mounted in a private mount namespace made when the
// process starts, so no mount outlives the test: a full disk is a filler file taking
// every free block, a read-only disk a remount. Where it may not, the test binary starts
// itself again under the shim library (hj_faulty_disk_shim), which fails the system calls
// writing into the folder with the same errors; a new folder on a full disk fails there
// too, as on a disk file system (a full tmpfs still makes folders). HJ_FAULTY_DISK=shim asks for the shim
// (ctest runs the faulty-disk tests both ways: see hj_faulty_disk_tests).
// Tests that use it link hj_test_faulty_disk.
class FaultyDisk {
public:
    enum class Fault { Full, ReadOnly };

    FaultyDisk(); // throws when neither way is open, so a test never passes without one
    ~FaultyDisk();
    FaultyDisk(const FaultyDisk&) = delete;
    FaultyDisk& operator=(const FaultyDisk&) = delete;

    // The folder: empty and writable until fail().
    const std::string& path() const { return m_path; }
    void fail(Fault fault);
    void heal();

    // "tmpfs" or "shim": how this process makes a disk fail.
    static const char* method();

private:
    ScratchDir m_scratch;
    std::string m_path;
    bool m_mounted = false;
    bool m_filled = false;
    bool m_readOnly = false;
};

} // namespace hj::test
