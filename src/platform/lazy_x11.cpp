// libX11 is opened on the first clipboard use instead of at start-up: the
// command line needs it only for `get --copy`, and linking it (with libxcb and
// its companions) would slow down every start of the program. Each function
// below stands in for the library's own and forwards to it once it is loaded.
// They are hidden, so a library loaded later (the tray application's toolkit)
// still binds to the real libX11.

#include "platform/lazy_library.hpp"

#include <X11/Xlib.h>

namespace {

tavro::platform::LazyLibrary& x11()
{
    static tavro::platform::LazyLibrary lib("libX11.so.6");
    return lib;
}

} // namespace

#define TAVRO_X11_FORWARD(ret, name, params, args, fallback)                                     \
    extern "C" __attribute__((visibility("hidden"))) ret name params                              \
    {                                                                                             \
        static auto real = x11().symbol<ret(*) params>(#name);                                    \
        if (real == nullptr)                                                                      \
            return fallback;                                                                      \
        return real args;                                                                         \
    }

TAVRO_X11_FORWARD(Display*, XOpenDisplay, (_Xconst char* name), (name), nullptr)
TAVRO_X11_FORWARD(int, XCloseDisplay, (Display* d), (d), 0)
TAVRO_X11_FORWARD(int, XChangeProperty,
                  (Display* d, Window w, Atom p, Atom t, int f, int m, _Xconst unsigned char* data, int n),
                  (d, w, p, t, f, m, data, n), 0)
TAVRO_X11_FORWARD(int, XConvertSelection, (Display* d, Atom s, Atom t, Atom p, Window w, Time time),
                  (d, s, t, p, w, time), 0)
TAVRO_X11_FORWARD(Window, XCreateSimpleWindow,
                  (Display* d, Window parent, int x, int y, unsigned int width, unsigned int height,
                   unsigned int border_width, unsigned long border, unsigned long background),
                  (d, parent, x, y, width, height, border_width, border, background), 0)
TAVRO_X11_FORWARD(int, XDeleteProperty, (Display* d, Window w, Atom p), (d, w, p), 0)
TAVRO_X11_FORWARD(int, XDestroyWindow, (Display* d, Window w), (d, w), 0)
TAVRO_X11_FORWARD(int, XFlush, (Display* d), (d), 0)
TAVRO_X11_FORWARD(int, XFree, (void* data), (data), 0)
TAVRO_X11_FORWARD(Window, XGetSelectionOwner, (Display* d, Atom s), (d, s), 0)
TAVRO_X11_FORWARD(int, XGetWindowProperty,
                  (Display* d, Window w, Atom p, long offset, long length, Bool del, Atom req_type,
                   Atom* actual_type, int* actual_format, unsigned long* nitems, unsigned long* bytes_after,
                   unsigned char** prop),
                  (d, w, p, offset, length, del, req_type, actual_type, actual_format, nitems, bytes_after, prop),
                  BadImplementation)
TAVRO_X11_FORWARD(Status, XInternAtoms, (Display* d, char** names, int count, Bool only_if_exists, Atom* atoms),
                  (d, names, count, only_if_exists, atoms), 0)
TAVRO_X11_FORWARD(long, XMaxRequestSize, (Display* d), (d), 0)
TAVRO_X11_FORWARD(int, XNextEvent, (Display* d, XEvent* e), (d, e), 0)
TAVRO_X11_FORWARD(int, XPending, (Display* d), (d), 0)
TAVRO_X11_FORWARD(int, XSelectInput, (Display* d, Window w, long mask), (d, w, mask), 0)
TAVRO_X11_FORWARD(Status, XSendEvent, (Display* d, Window w, Bool propagate, long mask, XEvent* e),
                  (d, w, propagate, mask, e), 0)
TAVRO_X11_FORWARD(XErrorHandler, XSetErrorHandler, (XErrorHandler handler), (handler), nullptr)
TAVRO_X11_FORWARD(void, XSetIOErrorExitHandler, (Display* d, XIOErrorExitHandler handler, void* data),
                  (d, handler, data), )
TAVRO_X11_FORWARD(XIOErrorHandler, XSetIOErrorHandler, (XIOErrorHandler handler), (handler), nullptr)
TAVRO_X11_FORWARD(int, XSetSelectionOwner, (Display* d, Atom s, Window w, Time t), (d, s, w, t), 0)
TAVRO_X11_FORWARD(int, XSync, (Display* d, Bool discard), (d, discard), 0)
