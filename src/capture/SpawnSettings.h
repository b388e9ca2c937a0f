#pragma once

#include <spawn.h>

namespace hj::capture {

// Spawn attributes for a program the layer starts to outlive this one (a restarted copy,
// a clipboard holder): a process group of its own, no blocked signals and default
// handling of every signal. The caller destroys the attributes.
void initDetachedSpawnAttributes(posix_spawnattr_t& attributes);

} // namespace hj::capture
