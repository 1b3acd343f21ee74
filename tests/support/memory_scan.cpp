#include "support/memory_scan.hpp"

#include <alloca.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace tavro::test {

namespace {

// Sanitizer shadow memory and other reservations span terabytes and hold no
// program data; they are passed over.
constexpr std::uintptr_t LARGEST_SCANNED_MAPPING = std::uintptr_t{1} << 30;
constexpr std::size_t MAPS_BYTES = 4 << 20;
constexpr std::size_t CHUNK = 1 << 20;

// Working memory from mmap, not malloc: an allocation of the scan must not
// land in a freed block and overwrite the very copy it looks for.
struct Scratch {
    explicit Scratch(std::size_t n) : size(n)
    {
        void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        bytes = static_cast<std::uint8_t*>(p);
    }
    ~Scratch() { ::munmap(bytes, size); }
    std::uint8_t* bytes;
    std::size_t size;
};

std::size_t read_all(const char* path, Scratch& into)
{
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    std::size_t n = 0;
    for (ssize_t got;
         fd >= 0 && n < into.size - 1 && (got = ::read(fd, into.bytes + n, into.size - 1 - n)) > 0;)
        n += static_cast<std::size_t>(got);
    if (fd >= 0)
        ::close(fd);
    return n;
}

std::uintptr_t hex_at(const std::uint8_t*& p)
{
    std::uintptr_t v = 0;
    for (;; ++p) {
        char c = static_cast<char>(*p);
        if (c >= '0' && c <= '9')
            v = v * 16 + static_cast<std::uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + static_cast<std::uintptr_t>(c - 'a' + 10);
        else
            return v;
    }
}

std::size_t count_in(const std::uint8_t* data, std::size_t valid, std::span<const std::uint8_t> masked)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i + masked.size() <= valid; ++i) {
        std::size_t k = 0;
        while (k < masked.size() && (data[i + k] ^ SECRET_MASK) == masked[k])
            ++k;
        n += k == masked.size();
    }
    return n;
}

std::size_t count_in_mapping(int mem, std::uintptr_t start, std::uintptr_t end, Scratch& buf,
                             std::span<const std::uint8_t> masked)
{
    std::size_t found = 0;
    // Chunks overlap by the secret's length, so none is missed at a seam.
    for (std::uintptr_t at = start; at < end; at += CHUNK) {
        std::size_t want = std::min<std::uintptr_t>(end - at, CHUNK + masked.size() - 1);
        ssize_t got = ::pread(mem, buf.bytes, want, static_cast<off_t>(at));
        if (got > 0)
            found += count_in(buf.bytes, static_cast<std::size_t>(got), masked);
        // A copy read into the buffer must not be found again in the buffer itself.
        explicit_bzero(buf.bytes, buf.size);
    }
    return found;
}

} // namespace

std::string to_hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t b : bytes) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

namespace {

std::size_t count_in_process(const std::string& proc, std::span<const std::uint8_t> masked)
{
    Scratch maps(MAPS_BYTES);
    Scratch buf(CHUNK + masked.size());
    const std::size_t length = read_all((proc + "/maps").c_str(), maps);
    int mem = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0)
        throw std::runtime_error("cannot open " + proc + "/mem");
    std::size_t found = 0;
    // Lines: "start-end perms offset dev inode [name]".
    for (const std::uint8_t* p = maps.bytes; p < maps.bytes + length;) {
        const std::uint8_t* line_end =
            static_cast<const std::uint8_t*>(std::memchr(p, '\n', maps.bytes + length - p));
        if (line_end == nullptr)
            break;
        std::uintptr_t start = hex_at(p);
        ++p; // '-'
        std::uintptr_t end = hex_at(p);
        const bool readable = p[1] == 'r';
        const bool vvar =
            std::string_view(reinterpret_cast<const char*>(p), line_end - p).ends_with("[vvar]");
        if (readable && !vvar && end - start <= LARGEST_SCANNED_MAPPING)
            found += count_in_mapping(mem, start, end, buf, masked);
        p = line_end + 1;
    }
    ::close(mem);
    return found;
}

// The secret written byte by byte (volatile: no vector register holds it
// whole) into a frame that then returns.
[[gnu::noinline]] void write_and_return(std::span<const std::uint8_t> masked)
{
    constexpr std::size_t ROOM = 256;
    [[maybe_unused]] volatile std::uint8_t area[ROOM];
    if (masked.size() > ROOM)
        throw std::length_error("secret too long to leave on the stack");
    for (std::size_t i = 0; i < masked.size(); ++i)
        area[i] = static_cast<std::uint8_t>(masked[i] ^ SECRET_MASK);
}

} // namespace

std::size_t count_in_own_memory(std::span<const std::uint8_t> masked)
{
    return count_in_process("/proc/self", masked);
}

std::size_t count_in_memory_of(pid_t pid, std::span<const std::uint8_t> masked)
{
    return count_in_process("/proc/" + std::to_string(pid), masked);
}

[[gnu::noinline]] void leave_on_stack(std::span<const std::uint8_t> masked, std::size_t depth)
{
    // Room between the caller and the frame that holds the secret.
    volatile auto* above = static_cast<volatile std::uint8_t*>(alloca(depth + 1));
    above[depth] = 0;
    write_and_return(masked);
}

} // namespace tavro::test
