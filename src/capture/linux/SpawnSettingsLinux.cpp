/*
 * Prepares posix_spawn settings for a child that runs apart from this process: its own process
 * group, no blocked signals, every signal at its default action, the given folder as working
 * folder when one is named, and every descriptor from 3 upward closed.
 */
#include "capture/SpawnSettings.h"

#include <csignal>

namespace hj::capture {

void initDetachedSpawnAttributes(posix_spawnattr_t& attributes) {
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

void initDetachedSpawnSettings(posix_spawn_file_actions_t& actions, posix_spawnattr_t& attributes,
                               const std::string& folder) {
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    initDetachedSpawnAttributes(attributes);
}

} // namespace hj::capture
