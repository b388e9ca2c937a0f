#pragma once

#include "capture/ModuleList.h"

#include <cstddef>
#include <cstdint>

namespace hj::capture {

// A copy of the loaded-module list in fixed storage, taken when the capture layer is
// installed (PrepareCrashPath, CrashPath.h) and again after libraries are loaded, so
// that the crash path finds a module and its file name without the dynamic loader's
// lock and without allocating.
// Thread safety: lock-free (Published.h). Signal safety: the look-ups are
// async-signal-safe; taking the snapshot is not (it walks the loader's list).

// Reads the module list into the snapshot. False when another snapshot is being taken
// or a reader still holds the copy it would overwrite (the old snapshot stays).
bool takeModuleSnapshot();
bool hasModuleSnapshot();

// The module holding `address`; false when the snapshot has none. The path is copied
// into `path` (always terminated when pathCapacity > 0).
bool snapshotModuleOf(const void* address, ModuleHandle& handle, char* path, std::size_t pathCapacity);
// Number of modules in the snapshot, and the i-th (program first).
std::size_t snapshotModuleCount();
bool snapshotModuleAt(std::size_t index, ModuleHandle& handle, char* path, std::size_t pathCapacity);
// The GNU build id of the i-th module in lower-case hex (empty when it carries none).
bool snapshotModuleBuildId(std::size_t index, char* buildId, std::size_t capacity);

} // namespace hj::capture
