#pragma once

#include "capture/ModuleList.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hj::capture {

// Code hooks: a routine replaced in place (a jump over its first instructions, with a
// trampoline that still runs the displaced ones), an import replaced in a module's GOT,
// a slot of a class's vtable replaced. Every change is recorded and put back by
// restoreAllHooks (the "Hooks" end step, StartOrder.h): imports, then vtable slots, then
// routines from the last hooked to the first.
// Errors: the functions return nullptr/false; hookError() tells why.
// Thread safety: install and remove on one thread at start and end; the method-hook list
// has a lock of its own. Not for fault handlers.

// Replaces `target` by `replacement`; returns the trampoline through which the original
// routine can still be called (the same one when hooked before), nullptr on failure.
void* HookProcedure(void* target, const void* replacement);
// Writes the displaced bytes back; `address` is a target or a trampoline.
bool UnhookProcedure(void* address);

// Replaces, in `module`'s GOT, every cell bound to the symbol `routineName` (imported
// from any library) by `replacement`. Returns the routine that was replaced, nullptr when
// the module does not import it.
void* HookImport(ModuleHandle module, std::string_view routineName, const void* replacement);
bool UnhookImport(ModuleHandle module, std::string_view routineName);

// Replaces slot `slot` of `vtable` (the address its objects point to). Returns the
// previous value; when the slot already holds `replacement`, the value recorded before.
// nullptr when the slot lies in no loaded module.
void* HookVirtualMethod(void** vtable, std::size_t slot, const void* replacement);
bool UnhookVirtualMethod(void** vtable, std::size_t slot);

// Writes code or a code-adjacent word: the pages made writable, the bytes copied, the
// old protection restored, the instruction cache flushed.
bool WriteCode(void* destination, const void* source, std::size_t size);
// E9 rel32 at `from` to `to`; false when `to` lies beyond a 32-bit displacement.
bool WriteJump(void* from, const void* to);

void restoreAllHooks();
std::size_t hookCount();
const char* hookError();

} // namespace hj::capture
