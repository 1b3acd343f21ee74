// libX11 is opened on the first clipboard use instead of at start-up: the
// command line needs it only for `get --copy`, and linking it (with libxcb and
// its companions) would slow down every start of the program. Each function
// below stands in for the library's own and forwards to it once it is loaded.
// When it cannot be loaded, each call fails as the library's own would (no
// display, no window, no property), and the caller reports it.

#include "lazy/lazy_library.hpp"

#include <X11/Xlib.h>

TAVRO_LAZY_LIBRARY(x11, "libX11.so.6")

// `failure` is what the call gives while libX11 is missing (fail_with or fail_quietly).
#define TAVRO_X11_FORWARD(ret, name, params, args, failure) \
    TAVRO_LAZY_FORWARD(x11, ::tavro::lazy::failure, ret, name, params, args)

// The formatter reads a parameter list among a macro's arguments as a product
// (`Display * d`): these lists keep their own layout.
// clang-format off
TAVRO_X11_FORWARD(Display*, XOpenDisplay, (_Xconst char* name), (name), fail_with(nullptr))
TAVRO_X11_FORWARD(int, XCloseDisplay, (Display* d), (d), fail_with(0))
TAVRO_X11_FORWARD(int, XChangeProperty,
                  (Display* d, Window w, Atom p, Atom t, int f, int m, _Xconst unsigned char* data, int n),
                  (d, w, p, t, f, m, data, n), fail_with(0))
TAVRO_X11_FORWARD(int, XConvertSelection, (Display* d, Atom s, Atom t, Atom p, Window w, Time time),
                  (d, s, t, p, w, time), fail_with(0))
TAVRO_X11_FORWARD(Window, XCreateSimpleWindow,
                  (Display* d, Window parent, int x, int y, unsigned int width, unsigned int height,
                   unsigned int border_width, unsigned long border, unsigned long background),
                  (d, parent, x, y, width, height, border_width, border, background), fail_with(0))
TAVRO_X11_FORWARD(int, XDeleteProperty, (Display* d, Window w, Atom p), (d, w, p), fail_with(0))
TAVRO_X11_FORWARD(int, XDestroyWindow, (Display* d, Window w), (d, w), fail_with(0))
TAVRO_X11_FORWARD(int, XFlush, (Display* d), (d), fail_with(0))
TAVRO_X11_FORWARD(int, XFree, (void* data), (data), fail_with(0))
TAVRO_X11_FORWARD(Window, XGetSelectionOwner, (Display* d, Atom s), (d, s), fail_with(0))
TAVRO_X11_FORWARD(int, XGetWindowProperty,
                  (Display* d, Window w, Atom p, long offset, long length, Bool del, Atom req_type,
                   Atom* actual_type, int* actual_format, unsigned long* nitems, unsigned long* bytes_after,
                   unsigned char** prop),
                  (d, w, p, offset, length, del, req_type, actual_type, actual_format, nitems, bytes_after, prop),
                  fail_with(BadImplementation))
TAVRO_X11_FORWARD(Status, XInternAtoms, (Display* d, char** names, int count, Bool only_if_exists, Atom* atoms),
                  (d, names, count, only_if_exists, atoms), fail_with(0))
TAVRO_X11_FORWARD(long, XMaxRequestSize, (Display* d), (d), fail_with(0))
TAVRO_X11_FORWARD(int, XNextEvent, (Display* d, XEvent* e), (d, e), fail_with(0))
TAVRO_X11_FORWARD(int, XPending, (Display* d), (d), fail_with(0))
TAVRO_X11_FORWARD(int, XSelectInput, (Display* d, Window w, long mask), (d, w, mask), fail_with(0))
TAVRO_X11_FORWARD(Status, XSendEvent, (Display* d, Window w, Bool propagate, long mask, XEvent* e),
                  (d, w, propagate, mask, e), fail_with(0))
TAVRO_X11_FORWARD(XErrorHandler, XSetErrorHandler, (XErrorHandler handler), (handler), fail_with(nullptr))
TAVRO_X11_FORWARD(void, XSetIOErrorExitHandler, (Display* d, XIOErrorExitHandler handler, void* data),
                  (d, handler, data), fail_quietly)
TAVRO_X11_FORWARD(XIOErrorHandler, XSetIOErrorHandler, (XIOErrorHandler handler), (handler), fail_with(nullptr))
TAVRO_X11_FORWARD(int, XSetSelectionOwner, (Display* d, Atom s, Window w, Time t), (d, s, w, t), fail_with(0))
TAVRO_X11_FORWARD(int, XSync, (Display* d, Bool discard), (d, discard), fail_with(0))
// clang-format on
