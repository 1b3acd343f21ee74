#include "common/secret.hpp"

#include <string.h>

namespace tavro {

namespace {
// Longer than the small-string buffer, so the text lives on the heap from the start.
constexpr std::size_t MIN_SECRET_CAPACITY = 64;
} // namespace

// explicit_bzero is the C library's own: a wipe never waits for a crypto
// library to be loaded, and never silently does nothing when it cannot be.
void secure_wipe(void* p, std::size_t n) noexcept
{
    if (p != nullptr && n > 0)
        ::explicit_bzero(p, n);
}

SecretString::SecretString()
{
    buf_.reserve(MIN_SECRET_CAPACITY);
}

SecretString::SecretString(std::string_view text)
{
    buf_.reserve(text.size() < MIN_SECRET_CAPACITY ? MIN_SECRET_CAPACITY : text.size());
    buf_.append(text.data(), text.size());
}

SecretString::SecretString(SecretString&& other) noexcept : SecretString()
{
    buf_.swap(other.buf_);
    other.clear();
}

SecretString& SecretString::operator=(SecretString&& other) noexcept
{
    if (this != &other) {
        clear();
        buf_.swap(other.buf_);
        other.clear();
    }
    return *this;
}

SecretString::~SecretString()
{
    wipe();
}

void SecretString::wipe() noexcept
{
    secure_wipe(buf_.data(), buf_.capacity());
}

void SecretString::append(std::string_view text)
{
    if (buf_.size() + text.size() > buf_.capacity())
        reserve((buf_.size() + text.size()) * 2);
    buf_.append(text.data(), text.size());
}

void SecretString::push_back(char c)
{
    append(std::string_view(&c, 1));
}

void SecretString::pop_back() noexcept
{
    if (!buf_.empty()) {
        buf_.back() = '\0';
        buf_.pop_back();
    }
}

void SecretString::reserve(std::size_t n)
{
    // The allocator wipes the old block when the string moves to a bigger one.
    if (n > buf_.capacity())
        buf_.reserve(n);
}

void SecretString::clear() noexcept
{
    wipe();
    buf_.clear();
}

bool SecretString::equals(std::string_view other) const noexcept
{
    if (other.size() != buf_.size())
        return false;
    // Every byte is looked at whatever the earlier ones were.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < other.size(); ++i)
        difference |= static_cast<unsigned char>(buf_[i] ^ other[i]);
    return difference == 0;
}

} // namespace tavro

// Every block the program's C++ code gives back is overwritten first. The
// JSON reader keeps the raw characters and the decoded text of the token it
// reads in buffers of its own (a passphrase in a page message, a password in
// a vault reply) and frees them unwiped; so do the containers of any code
// that handles a secret on its way to a wiping type. Blocks come from
// malloc, or aligned_alloc for the aligned forms (operator new is not
// replaced), which knows their size. Every replaceable form is replaced
// here: one left to the standard library frees unwiped. The sanitizers
// replace the allocation functions themselves, with checks that a
// replacement here would defeat.
#if defined(__SANITIZE_ADDRESS__)
#define TAVRO_WIPE_FREED_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define TAVRO_WIPE_FREED_BLOCKS 0
#endif
#endif
#ifndef TAVRO_WIPE_FREED_BLOCKS
#define TAVRO_WIPE_FREED_BLOCKS 1
#endif

#if TAVRO_WIPE_FREED_BLOCKS
#include <malloc.h>

#include <cstdlib>

void operator delete(void* p) noexcept
{
    if (p != nullptr)
        tavro::secure_wipe(p, ::malloc_usable_size(p));
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    ::operator delete(p);
}
void operator delete[](void* p) noexcept
{
    ::operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    ::operator delete(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    ::operator delete(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    ::operator delete(p);
}

// A block of aligned new comes from aligned_alloc, which free takes back.
void operator delete(void* p, std::align_val_t) noexcept
{
    ::operator delete(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    ::operator delete(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    ::operator delete(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    ::operator delete(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    ::operator delete(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    ::operator delete(p);
}
#endif
