#pragma once

#include <spawn.h>
#include <string>

namespace hj::capture {

// Spawn attributes for a program the layer starts to outlive this one (a restarted copy,
// a clipboard holder): a process group of its own, no blocked signals and default
// handling of every signal. The caller destroys the attributes.
void initDetachedSpawnAttributes(posix_spawnattr_t& attributes);
// Those attributes, and file actions that pass no descriptor beyond 0-2 and start it in
// `folder` (when not empty). The caller destroys both.
void initDetachedSpawnSettings(posix_spawn_file_actions_t& actions, posix_spawnattr_t& attributes,
                               const std::string& folder = {});

} // namespace hj::capture
