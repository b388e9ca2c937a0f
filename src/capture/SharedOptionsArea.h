#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hj::capture {

class TrapModuleOptions;

// The shared options area: each module of the process publishes its options here so that
// the capture code of the other modules sees them. Areas live in an in-process registry,
// named by process id (8 hex digits) and module handle (16 hex digits). An area holds a
// 32-bit size N and N bytes: a marker byte 1 and the options stream (without passwords).
// An area stays while its publisher or any holder of a view keeps it; all access is by
// whole copies under the registry's lock. Thread safety: yes. Not for fault handlers.

struct SharedAreaBlock {
    std::vector<unsigned char> bytes; // the size word and the content
    std::size_t capacity() const { return bytes.size() < 4 ? 0 : bytes.size() - 4; }
    unsigned char* data() { return bytes.data() + 4; }
    std::uint32_t storedSize() const;
};

std::string sharedAreaName(pid_t processId, std::uintptr_t moduleHandle);

// Opens the area of `moduleHandle`. With size 0 (a reader): the existing area or nullptr.
// Otherwise the area for `size` bytes, created when missing; an existing area smaller
// than `size` is replaced by one of the new size (holders of the old one keep theirs), so
// a caller never writes past the end. The size word is set to `size`.
std::shared_ptr<SharedAreaBlock> OpenSharedArea(std::uintptr_t moduleHandle, std::size_t size);
// Ends this module's publication (holders of a view keep the area until they let go).
void CloseSharedArea(std::uintptr_t moduleHandle);

// Publishes the options of their module (none for module handle 0). The passwords are
// left out: they never leave the options object. False when nothing was published.
bool PublishOptions(const TrapModuleOptions& options);
// Takes the options back from their module's area; the options' own passwords stay.
// False (options unchanged) when there is no area or it holds no valid options.
bool ReloadOptions(TrapModuleOptions& options);

} // namespace hj::capture
