#pragma once

// libgcc's look-up of the frame description entry (.eh_frame) that covers a pc, with the
// bases its pointer encodings refer to. On top of the loader's _dl_find_object it takes no
// lock and is async-signal-safe; a pc that no loaded module covers gives nullptr.
extern "C" {
struct HjEhBases {
    void* tbase;
    void* dbase;
    void* func;
};
const void* _Unwind_Find_FDE(void* pc, HjEhBases* bases);
}
