#pragma once
// Containers for passphrases, passwords and key material. They overwrite their
// memory before it is given back, also when a buffer grows, and never convert
// implicitly to std::string, so a secret does not leak into a copy by accident.

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// A wipe the optimiser may not drop (explicit_bzero underneath).
void secure_wipe(void* p, std::size_t n) noexcept;

template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept
    {
        secure_wipe(p, n * sizeof(T));
        ::operator delete(p);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept
    {
        return true;
    }
};

// Bytes of key material. std::vector never keeps data inline, so the allocator's
// wipe on deallocation covers every copy the vector ever made.
using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// Text secret (passphrase, password). Always heap-backed (the small-string buffer
// of std::string would escape the allocator's wipe), wiped on destruction and
// when moved from.
class SecretString {
public:
    SecretString();
    explicit SecretString(std::string_view text);
    SecretString(const SecretString&) = delete;
    SecretString& operator=(const SecretString&) = delete;
    SecretString(SecretString&& other) noexcept;
    SecretString& operator=(SecretString&& other) noexcept;
    ~SecretString();

    std::string_view view() const noexcept { return {buf_.data(), buf_.size()}; }
    const char* data() const noexcept { return buf_.data(); }
    std::size_t size() const noexcept { return buf_.size(); }
    bool empty() const noexcept { return buf_.empty(); }

    void append(std::string_view text);
    void push_back(char c);
    void pop_back() noexcept;
    void reserve(std::size_t n);
    void clear() noexcept;

    // Constant-time for equal lengths; the lengths themselves are not hidden.
    bool equals(std::string_view other) const noexcept;

private:
    using Buffer = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
    void wipe() noexcept;
    Buffer buf_;
};

} // namespace tavro
