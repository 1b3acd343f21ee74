// Opens a key file COUNT times with load_key_file, as the program does before
// signing; exits 1 (with the error text) if any load fails.

#include "signer/signer.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: keyload KEY_FILE PASSPHRASE [COUNT]\n");
        return 2;
    }
    const long count = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 1;
    for (long i = 0; i < count; ++i) {
        auto signer = tavro::load_key_file(argv[1], std::string(argv[2]));
        if (!signer) {
            std::fprintf(stderr, "keyload: %s\n", signer.error().c_str());
            return 1;
        }
    }
    return 0;
}
