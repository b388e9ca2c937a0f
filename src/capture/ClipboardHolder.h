#pragma once

#include <string>

namespace hj::capture {

// Hands text to a clipboard holder of the desktop: a small program that owns the
// clipboard and keeps serving the text after this program has ended (wl-copy on a
// Wayland desktop, xclip on X11, from /usr/bin only). It is given the text on its
// standard input, never on its command line. A clipboard manager of the desktop, when
// one runs, takes the text over from it as from any program.
// True when the holder took the text; false without a display, without a holder program
// or when it failed. Waits at most about two seconds for the holder.
// Thread safety: reentrant. Not for fault handlers (starts a process, allocates); the
// handling thread calls it.
bool handToClipboardHolder(const std::string& text);

} // namespace hj::capture
