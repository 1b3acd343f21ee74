#include "platform/stack.hpp"

#include "common/secret.hpp"

#include <alloca.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace tavro::platform {

namespace {

struct StackRange {
    std::uintptr_t low = 0;  // the lowest usable byte (the guard page lies below)
    std::uintptr_t high = 0; // one past the highest
};

// A started thread's stack block, which glibc knows exactly. For the main
// thread glibc reads /proc/self/maps and ends the range at the mapping below
// the stack; the part the stack has not grown into is no mapping at all.
std::optional<StackRange> this_thread_stack() noexcept
{
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) != 0)
        return std::nullopt;
    void* low = nullptr;
    std::size_t size = 0;
    const int rc = ::pthread_attr_getstack(&attr, &low, &size);
    ::pthread_attr_destroy(&attr);
    if (rc != 0)
        return std::nullopt;
    const auto start = reinterpret_cast<std::uintptr_t>(low);
    return StackRange{start, start + size};
}

void overwrite(std::uintptr_t from, std::uintptr_t to) noexcept
{
#if defined(__SANITIZE_ADDRESS__)
    // Frames left by an exception may still carry the sanitizer's marks.
    __asan_unpoison_memory_region(reinterpret_cast<void*>(from), to - from);
#endif
    secure_wipe(reinterpret_cast<void*>(from), to - from);
}

// Pages asked about per call of mincore.
constexpr std::size_t PAGES_PER_QUERY = 256;

bool in_memory(std::uintptr_t page_start, std::uintptr_t page) noexcept
{
    unsigned char resident = 0;
    return ::mincore(reinterpret_cast<void*>(page_start), page, &resident) == 0 && (resident & 1) != 0;
}

// Overwrites every page of [from, to) that is in memory: the pages the
// stack has ever used there, however deep that was. A page it never touched
// is not there and holds nothing; a part of the range that is no mapping
// (the main thread's stack has not grown that far) has no page at all.
void overwrite_resident_pages(std::uintptr_t from, std::uintptr_t to, std::uintptr_t page) noexcept
{
    std::array<unsigned char, PAGES_PER_QUERY> resident{};
    for (std::uintptr_t at = from; at < to;) {
        const std::uintptr_t length = std::min<std::uintptr_t>(PAGES_PER_QUERY * page, to - at);
        // Fails where part of the range is no mapping: then page by page.
        const bool known = ::mincore(reinterpret_cast<void*>(at), length, resident.data()) == 0;
        for (std::size_t i = 0; i < length / page; ++i) {
            const std::uintptr_t start = at + i * page;
            if (known ? (resident[i] & 1) != 0 : in_memory(start, page))
                overwrite(start, start + page);
        }
        at += length;
    }
}

// The functions that run while the pages are overwritten keep their frames
// above the pages: this many pages below the caller's frame, with room for
// the sanitizers' larger frames.
constexpr std::uintptr_t FRAME_ROOM_PAGES = 2;

// Overwrites what lies in memory from a few pages below `frame` down to the
// end of the stack, and returns where that stopped: above that line lie this
// call's own frame and those it makes, which the caller overwrites. When the
// stack's extent cannot be had, only that overwrite is left.
[[gnu::noinline]] std::uintptr_t overwrite_pages_below(std::uintptr_t frame) noexcept
{
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t line = (frame & ~(page - 1)) - FRAME_ROOM_PAGES * page;
    if (const auto stack = this_thread_stack(); stack && stack->low < line && frame < stack->high)
        overwrite_resident_pages((stack->low + page - 1) & ~(page - 1), line, page);
    return line;
}

// Overwrites the stack from just below this call down to `line`. The area
// reaches a little further (this call's own frame lies above it), but what
// lies below the line is not touched: it is done already.
[[gnu::noinline]] void overwrite_down_to(std::uintptr_t line, std::size_t bytes) noexcept
{
    auto* area = static_cast<std::uint8_t*>(alloca(bytes));
    const auto start = std::max(reinterpret_cast<std::uintptr_t>(area), line);
    secure_wipe(reinterpret_cast<void*>(start), reinterpret_cast<std::uintptr_t>(area) + bytes - start);
}

} // namespace

// Two calls from one frame: the second's area lies where the first call's
// frame was, so it also covers what that call left (the first call of a
// library function goes through the dynamic linker, which saves the vector
// registers there).
void wipe_dead_stack() noexcept
{
    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const std::uintptr_t line = overwrite_pages_below(frame);
    overwrite_down_to(line, frame - line);
}

} // namespace tavro::platform
