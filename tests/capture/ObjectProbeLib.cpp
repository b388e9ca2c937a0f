// A tiny shared object built twice (suffix a and b) from this one source: each copy has
// its own type_info for the same-named classes, as two modules of a process would.
#include "capture/VersionNote.h"

#define HJ_PROBE_EXPORT __attribute__((visibility("default")))
#define HJ_PROBE_JOIN2(a, b) a##b
#define HJ_PROBE_JOIN(a, b) HJ_PROBE_JOIN2(a, b)

// Marks the library as one of the program's own (module kind "package").
HJ_VERSION_NOTE(probeNote, "2.3.4.5", "object probe");

namespace hjprobe {

struct Base {
    virtual ~Base() = default;
    int base = 1;
};

struct Marker {
    virtual ~Marker() = default;
    int marker = 2;
};

struct Sample : Base, Marker {
    int sample = 3;
};

} // namespace hjprobe

extern "C" HJ_PROBE_EXPORT void* HJ_PROBE_JOIN(hjprobe_make_, HJ_PROBE_SUFFIX)() {
    return static_cast<hjprobe::Base*>(new hjprobe::Sample());
}

extern "C" HJ_PROBE_EXPORT void HJ_PROBE_JOIN(hjprobe_free_, HJ_PROBE_SUFFIX)(void* object) {
    delete static_cast<hjprobe::Base*>(object);
}
