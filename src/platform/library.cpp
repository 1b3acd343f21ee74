/*
 * Finds the folder of the running executable through /proc/self/exe, then loads a companion shared
 * library from beside it or from ../lib and returns a symbol from the first copy that opens.
 */
#include "platform/library.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

namespace tavro::platform {

std::string executable_dir()
{
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return ".";
    std::string path(buf.data(), static_cast<std::size_t>(n));
    auto slash = path.rfind('/');
    // A path with no slash gives ".", and one whose only slash is the first keeps the root:
    // "/tavro" gives "/", "/usr/bin/tavro" gives "/usr/bin".
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

Result<void*> load_companion_symbol(const std::string& library, const std::string& symbol)
{
    const std::string dir = executable_dir();
    const std::string candidates[] = {dir + "/" + library, dir + "/../lib/" + library};
    std::string reason;
    for (const auto& path : candidates) {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* err = dlerror();
            // Only the first loader error is kept; it is what the caller sees when neither copy
            // opens.
            if (reason.empty())
                reason = err != nullptr ? err : path;
            continue;
        }
        // Clears any earlier error so that a null from dlsym is explained by its own dlerror text.
        dlerror();
        void* sym = dlsym(handle, symbol.c_str());
        if (sym == nullptr) {
            const char* err = dlerror();
            // A copy that opens but lacks the symbol ends the search: the ../lib copy is not
            // tried.
            return fail(err != nullptr ? err : symbol);
        }
        return sym;
    }
    return fail(reason);
}

} // namespace tavro::platform
