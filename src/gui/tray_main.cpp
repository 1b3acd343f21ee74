// Placeholder until the shell is built.
#include <cstdio>

extern "C" __attribute__((visibility("default"))) int tavro_tray_main(int, char**)
{
    std::fputs("Tavro kon niet starten: libtavro-tray.so: de tray-toepassing is nog niet gebouwd\n", stderr);
    return 101;
}
