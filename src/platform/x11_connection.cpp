#include "platform/x11_connection.hpp"

#include "common/secret.hpp"
#include "common/text.hpp"
#include "platform/env.hpp"
#include "platform/os_error.hpp"
#include "platform/x11_probe.hpp"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

namespace tavro::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long the X server may take to answer the connection set-up.
constexpr std::chrono::seconds X_SETUP_TIMEOUT{5};
// Size of a ChangeProperty request without its data.
constexpr long CHANGE_PROPERTY_REQUEST_BYTES = 24;

// Xlib's error handlers are process-wide, but each service uses its display on
// one thread only. Errors on that display are ours: a requestor that went away
// before our reply (BadWindow) is normal traffic for a selection owner, and a
// lost server must make operations fail, not end the process. Errors on any
// other display go to whoever handled them before us.
thread_local Display* t_own_display = nullptr;
XErrorHandler g_previous_error_handler = nullptr;
XIOErrorHandler g_previous_io_error_handler = nullptr;
std::once_flag g_handlers_installed;

int on_x_error(Display* display, XErrorEvent* event)
{
    if (display == t_own_display)
        return 0;
    return g_previous_error_handler != nullptr ? g_previous_error_handler(display, event) : 0;
}

int on_x_io_error(Display* display)
{
    // For our display the per-display exit handler takes over and marks it lost.
    if (display == t_own_display)
        return 0;
    return g_previous_io_error_handler != nullptr ? g_previous_io_error_handler(display) : 0;
}

void install_error_handlers()
{
    std::call_once(g_handlers_installed, [] {
        g_previous_error_handler = XSetErrorHandler(on_x_error);
        g_previous_io_error_handler = XSetIOErrorHandler(on_x_io_error);
    });
}

std::string no_clipboard(std::string_view cause)
{
    return "Geen klembord beschikbaar: " + std::string(cause);
}

// Property data from XGetWindowProperty may hold a password: wiped, then freed.
struct PropertyData {
    unsigned char* bytes = nullptr;
    std::size_t size = 0;
    ~PropertyData()
    {
        if (bytes != nullptr) {
            secure_wipe(bytes, size);
            XFree(bytes);
        }
    }
};

std::size_t property_size(int format, unsigned long items)
{
    // Xlib hands 32-bit items back as longs and 16-bit items as shorts.
    switch (format) {
    case 32:
        return items * sizeof(long);
    case 16:
        return items * sizeof(short);
    default:
        return items;
    }
}

// XOpenDisplay on a thread of its own, waited for until the deadline.
struct Opening {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;     // guarded by mutex
    bool given_up = false; // guarded by mutex
    Display* display = nullptr;
};

// XOpenDisplay makes a connection of its own (it cannot be handed the
// probe's) and waits for the server's answer to its set-up without end: a
// server that answered the probe may still not answer it. Past the deadline
// its thread is left to it, and closes what it opens late. That thread holds
// Xlib's global lock while it waits, so a later XOpenDisplay in the process
// waits behind it and is given up in turn. None: not opened in time; a null
// display: XOpenDisplay failed.
Result<std::optional<Display*>> open_display_by(const std::string& name, Clock::time_point deadline)
{
    auto opening = std::make_shared<Opening>();
    try {
        // The thread inherits this one's signal mask: a server that went away
        // makes Xlib's write fail, not end the process.
        std::thread([opening, name] {
            Display* display = XOpenDisplay(name.c_str());
            std::lock_guard lock(opening->mutex);
            if (opening->given_up) {
                if (display != nullptr)
                    XCloseDisplay(display);
                return;
            }
            opening->display = display;
            opening->done = true;
            opening->ended.notify_one();
        }).detach();
    } catch (const std::system_error& e) {
        return fail(os_error_text(e.code().value()));
    }
    std::unique_lock lock(opening->mutex);
    if (!opening->ended.wait_until(lock, deadline, [&] { return opening->done; })) {
        opening->given_up = true;
        return std::optional<Display*>();
    }
    return std::optional<Display*>(opening->display);
}

} // namespace

Result<std::unique_ptr<X11Connection>> X11Connection::open()
{
    auto name = get_env("DISPLAY");
    if (!name || name->empty())
        return fail(no_clipboard("de omgevingsvariabele DISPLAY is niet ingesteld."));
    const std::string unreachable =
        no_clipboard("kan geen verbinding maken met de X-server (" + *name + ").");
    // The server has one time limit for both connections, the probe's and
    // Xlib's. The probe's connection stays open until XOpenDisplay has made
    // its own, so that the server never finds itself without clients in
    // between.
    const auto deadline = Clock::now() + X_SETUP_TIMEOUT;
    auto probe = probe_x_server(*name, X_SETUP_TIMEOUT);
    if (!probe)
        return fail(no_clipboard(probe.error()));
    install_error_handlers();
    auto opened = open_display_by(*name, deadline);
    *probe = UniqueFd();
    if (!opened)
        return fail(no_clipboard(opened.error()));
    if (!*opened)
        return fail(no_clipboard(x_server_silent_text(*name, X_SETUP_TIMEOUT)));
    Display* display = **opened;
    if (display == nullptr)
        return fail(unreachable);
    std::unique_ptr<X11Connection> connection(new X11Connection(display));
    if (!connection->set_up())
        return fail(unreachable);
    return connection;
}

X11Connection::X11Connection(Display* display) : display_(display)
{
    t_own_display = display;
    XSetIOErrorExitHandler(display, on_io_exit, this);
    // Programs we start must not inherit the connection (and with it the selection).
    fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
}

X11Connection::~X11Connection()
{
    if (!lost() && window_ != None)
        XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
    t_own_display = nullptr;
}

void X11Connection::on_io_exit(Display*, void* self)
{
    static_cast<X11Connection*>(self)->lost_ = true;
}

bool X11Connection::set_up()
{
    const char* names[] = {"CLIPBOARD",
                           "TARGETS",
                           "TIMESTAMP",
                           "UTF8_STRING",
                           "TEXT",
                           "INCR",
                           "x-kde-passwordManagerHint",
                           "TAVRO_SELECTION",
                           "TAVRO_CLOCK"};
    Atom found[std::size(names)] = {};
    XInternAtoms(display_, const_cast<char**>(names), static_cast<int>(std::size(names)), False, found);
    atoms_ = {found[0], found[1], found[2], found[3], found[4], found[5], found[6], found[7], found[8]};
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    XSync(display_, False);
    return !lost();
}

std::optional<XEvent> X11Connection::poll_event()
{
    if (lost() || XPending(display_) == 0 || lost())
        return std::nullopt;
    XEvent event;
    XNextEvent(display_, &event);
    return event;
}

void X11Connection::wait_readable(Deadline deadline) const
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (lost() || left.count() <= 0)
        return;
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left.count()));
}

std::size_t X11Connection::max_property_bytes() const
{
    return static_cast<std::size_t>(XMaxRequestSize(display_) * 4 - CHANGE_PROPERTY_REQUEST_BYTES);
}

std::optional<SecretString> X11Connection::take_utf8_property(Atom property, std::size_t max_bytes)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long bytes_after = 0;
    PropertyData data;
    int status = XGetWindowProperty(display_, window_, property, 0, static_cast<long>(max_bytes / 4), True,
                                    AnyPropertyType, &type, &format, &items, &bytes_after, &data.bytes);
    if (status != Success || lost())
        return std::nullopt;
    data.size = property_size(format, items);
    if (bytes_after != 0)
        XDeleteProperty(display_, window_,
                        property); // too large to take; Xlib only deletes what it read whole
    if (type != atoms_.utf8_string || format != 8 || bytes_after != 0)
        return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(data.bytes), items);
    text = text.substr(0, text.find('\0'));
    if (!is_valid_utf8(text))
        return std::nullopt;
    return SecretString(text);
}

} // namespace tavro::platform
