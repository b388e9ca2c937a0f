#pragma once

namespace hj::capture {

// Prepares, at installation, what handling a fault needs so that the crash path takes
// neither the dynamic loader's lock nor the allocator:
// - the emergency reserve is taken and the new-handler that gives it back on an
//   allocation failure is installed (TrapSupport.h);
// - the memory-map snapshot of the object checks is read (ObjectCheck.h);
// - the module snapshot is taken (ModuleSnapshot.h);
// - the restart's command line is built (Restart.h).
// Call once early at start, before the program's own threads; again costs only the
// re-reading. False when a step failed (the others are still done).
// Thread safety: may run beside readers of the snapshots. Not for fault handlers.
bool PrepareCrashPath();

// Reads the memory map and the module list again (after libraries were loaded).
bool RefreshCrashPathSnapshots();

} // namespace hj::capture
