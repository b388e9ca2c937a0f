// A module of the process without a copy of the layer: it finds the program's exported
// events by name in the process's global scope, as any other module would.
#include <dlfcn.h>

extern "C" __attribute__((visibility("default"))) void* findProgramExport(const char* name) {
    return dlsym(RTLD_DEFAULT, name);
}
