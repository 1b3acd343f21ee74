#pragma once
// What returned functions left on a thread's stack. A frame that is gone
// keeps its bytes until a later call happens to overwrite them: the parser's
// buffers, the key schedule's locals, and the vector registers that the
// dynamic linker and the kernel save there (the linker on a thread's first
// call of a function, with whatever the last memcpy moved through them: a
// vault reply with its password included).

namespace tavro::platform {

// Overwrites the whole of this thread's stack below the caller's frame: every
// page of it in memory, which is every page the thread ever used however
// deep it went (one it never touched holds nothing). Called by a thread that
// is done with a secret and goes on living: a worker between tasks, the
// command line before it waits on the clipboard. The caller's own frame and
// those above it are not touched.
void wipe_dead_stack() noexcept;

} // namespace tavro::platform
