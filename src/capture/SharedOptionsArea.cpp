/*
 * Keeps each module's published options in a registry of byte blocks inside this process, named by
 * process id and module handle, with every access under one mutex. openLocked is the common path:
 * it finds a block, or makes or grows one, and writes its leading 32-bit size word. PublishOptions
 * writes a marker byte and the options stream into the block and pins it in the published map.
 * ReloadOptions copies the content out under the lock and parses it only after releasing the lock.
 * CloseSharedArea drops the pin, and the name's weak entry is erased once no holder remains.
 */
#include "capture/SharedOptionsArea.h"

#include "capture/TrapModuleOptions.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <unistd.h>

namespace hj::capture {

namespace {

struct Registry {
    std::mutex lock;
    // What a name refers to while anyone holds the area.
    std::map<std::string, std::weak_ptr<SharedAreaBlock>> areas;
    // The publishers' own references: an area stays open once published.
    std::map<std::string, std::shared_ptr<SharedAreaBlock>> published;
};

Registry& registry() {
    // A function-local static is built on first use, and C++ makes that first construction
    // thread-safe.
    static Registry r;
    return r;
}

std::shared_ptr<SharedAreaBlock> newBlock(std::size_t size) {
    auto block = std::make_shared<SharedAreaBlock>();
    // The four extra bytes at the front hold the size word, so capacity() comes out equal to size.
    block->bytes.assign(size + 4, 0);
    return block;
}

void setSizeWord(SharedAreaBlock& block, std::size_t size) {
    const auto n = static_cast<std::uint32_t>(size);
    std::memcpy(block.bytes.data(), &n, 4);
}

std::shared_ptr<SharedAreaBlock> openLocked(Registry& r, const std::string& name, std::size_t size) {
    const auto found = r.areas.find(name);
    // An expired weak entry yields nullptr just like a missing name, so a size-0 reader sees no
    // area either way.
    std::shared_ptr<SharedAreaBlock> block = found == r.areas.end() ? nullptr : found->second.lock();
    if (size == 0) {
        return block;
    }
    // A block that is big enough is reused even when larger: with capacity 100 and size 40 it is
    // kept and the size word becomes 40, so readers copy 40 bytes.
    if (!block || block->capacity() < size) {
        block = newBlock(size);
        r.areas[name] = block;
    }
    setSizeWord(*block, size);
    return block;
}

} // namespace

std::uint32_t SharedAreaBlock::storedSize() const {
    std::uint32_t n = 0;
    if (bytes.size() >= 4) {
        std::memcpy(&n, bytes.data(), 4);
    }
    return n;
}

std::string sharedAreaName(pid_t processId, std::uintptr_t moduleHandle) {
    char name[32];
    // Eight plus sixteen hex digits and the terminating NUL make 25 characters, within the 32-byte
    // buffer.
    std::snprintf(name, sizeof name, "%08X%016llX", static_cast<unsigned>(processId),
                  static_cast<unsigned long long>(moduleHandle));
    return name;
}

std::shared_ptr<SharedAreaBlock> OpenSharedArea(std::uintptr_t moduleHandle, std::size_t size) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    return openLocked(r, sharedAreaName(::getpid(), moduleHandle), size);
}

void CloseSharedArea(std::uintptr_t moduleHandle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    const std::string name = sharedAreaName(::getpid(), moduleHandle);
    r.published.erase(name);
    const auto found = r.areas.find(name);
    if (found != r.areas.end() && found->second.expired()) {
        r.areas.erase(found);
    }
}

bool PublishOptions(const TrapModuleOptions& options) {
    if (options.ModuleHandle() == 0) {
        return false;
    }
    // A leading byte of 1 marks real content; ReloadOptions rejects an area whose first byte is 0.
    std::string stream(1, '\1');
    OptionsStreamFormat format;
    format.withPasswords = false;
    options.SaveToStream(stream, format);

    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    const std::string name = sharedAreaName(::getpid(), options.ModuleHandle());
    // The pin is dropped before opening: if nobody else holds the old block it is freed, and
    // openLocked builds a fresh one.
    r.published.erase(name);
    std::shared_ptr<SharedAreaBlock> block = openLocked(r, name, stream.size());
    if (!block || block->capacity() < stream.size()) {
        return false;
    }
    std::memcpy(block->data(), stream.data(), stream.size());
    r.published[name] = block;
    return true;
}

bool ReloadOptions(TrapModuleOptions& options) {
    std::string content;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.lock);
        const auto block = openLocked(r, sharedAreaName(::getpid(), options.ModuleHandle()), 0);
        if (!block) {
            return false;
        }
        std::size_t size = block->storedSize();
        // The count is clamped so that a size word larger than the block never reads past its
        // capacity.
        if (size > block->capacity()) {
            size = block->capacity();
        }
        content.assign(reinterpret_cast<const char*>(block->data()), size);
    }
    if (content.empty() || content[0] == 0) {
        return false;
    }
    const std::string_view stream = std::string_view(content).substr(1);
    OptionsStreamFormat format;
    format.withPasswords = false;
    // A damaged area must not cost the options their values: check before loading.
    TrapModuleOptions probe;
    if (!probe.LoadFromStream(stream, format)) {
        return false;
    }
    return options.LoadFromStream(stream, format);
}

} // namespace hj::capture
