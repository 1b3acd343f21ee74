/*
 * Runs all X11 clipboard work on one service thread that alone uses the display connection.
 * Handles queue tasks under a mutex, wake the thread through an eventfd and block on a future for
 * the result. Between tasks the thread drains X events, answering other programs' requests for the
 * text it owns and dropping that text once another window owns CLIPBOARD. X11Clipboard::connect
 * shares one running service among all handles, and when the last handle goes the service stops
 * and joins its thread.
 */
#include "platform/x11_clipboard.hpp"

#include "platform/fdio.hpp"
#include "platform/os_error.hpp"
#include "platform/x11_connection.hpp"
#include "platform/x11_selection_reply.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>

namespace tavro::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long we wait for the server or another owner to answer (the bounded
// wait on a program that holds the clipboard).
constexpr auto REPLY_TIMEOUT = std::chrono::milliseconds(1000);
// The most we take from another owner; a larger text is not read at all.
constexpr std::size_t MAX_FOREIGN_TEXT_BYTES = std::size_t{1} << 20;

// Once the connection is lost, failure returns CONNECTION_LOST in place of either text.
constexpr std::string_view TEXT_NOT_PLACED =
    "Unknown error while interacting with the clipboard: Could not place the specified text to the clipboard";
constexpr std::string_view CONNECTION_LOST =
    "Unknown error while interacting with the clipboard: The connection to the X server was lost";

// A write to a server that went away must fail with EPIPE, not end the process.
void block_sigpipe_on_this_thread()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

} // namespace

class ClipboardService {
public:
    [[nodiscard]] static Result<std::shared_ptr<ClipboardService>> start();
    ~ClipboardService();

    std::optional<SecretString> get_text()
    {
        return call([this] { return fetch_text(); });
    }
    Status set_text(std::string_view text)
    {
        // Capturing a view is enough because call blocks until the task has run, so the caller's
        // text outlives it.
        return call([this, text] { return own_text(text); });
    }
    Status clear()
    {
        return call([this] { return clear_selection(); });
    }

private:
    ClipboardService() = default;

    // Queues work for the service thread and blocks the calling thread until it has run, returning
    // its result.
    template <class F>
    std::invoke_result_t<F&> call(F work);
    void wake();

    // The service thread.
    void run(std::promise<Status>& started);
    bool run_tasks();
    void drain_events();
    void wait_for_work();
    void dispatch(const XEvent& event);
    template <class Matches>
    std::optional<XEvent> wait_for(Matches matches, Clock::time_point deadline);
    std::optional<Time> server_time();
    Status failure(std::string_view text) const;

    std::optional<SecretString> fetch_text();
    std::optional<SecretString> fetch_foreign_text();
    Status own_text(std::string_view text);
    Status clear_selection();

    std::thread thread_;
    UniqueFd wake_fd_;
    std::mutex mutex_;
    std::deque<std::move_only_function<void()>> tasks_; // guarded by mutex_
    bool stopping_ = false;                             // guarded by mutex_

    // Touched by the service thread only.
    std::unique_ptr<X11Connection> x_;
    std::optional<SecretString> owned_; // what we serve while we own CLIPBOARD
    // The server time of our latest successful take, used when answering requests and when giving
    // the selection up in clear_selection.
    Time owned_since_ = CurrentTime;
};

Result<std::shared_ptr<ClipboardService>> ClipboardService::start()
{
    // Plain new, since the constructor is private and make_shared cannot reach it.
    std::shared_ptr<ClipboardService> service(new ClipboardService());
    // An eventfd adds up the writes, so several wakes before one read still leave it readable
    // once.
    service->wake_fd_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!service->wake_fd_)
        return fail("Geen klembord beschikbaar: " + last_os_error());
    std::promise<Status> started;
    auto ready = started.get_future();
    try {
        // The thread gets a raw pointer; the destructor joins it before any member is destroyed,
        // so the object outlives the thread.
        service->thread_ =
            std::thread([raw = service.get(), p = std::move(started)]() mutable { raw->run(p); });
    } catch (const std::system_error& e) {
        return fail("Geen klembord beschikbaar: " + os_error_text(e.code().value()));
    }
    // Blocks until run has opened the display or failed, so a service that is returned has a
    // connection.
    if (Status status = ready.get(); !status)
        return fail(status.error()); // the thread has ended; the destructor joins it
    return service;
}

ClipboardService::~ClipboardService()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    if (thread_.joinable())
        thread_.join();
}

template <class F>
std::invoke_result_t<F&> ClipboardService::call(F work)
{
    // The packaged_task carries the result back to this thread; get blocks until the service
    // thread has run the task.
    std::packaged_task<std::invoke_result_t<F&>()> task(std::move(work));
    auto result = task.get_future();
    {
        std::lock_guard lock(mutex_);
        tasks_.emplace_back(std::move(task));
    }
    wake();
    return result.get();
}

void ClipboardService::wake()
{
    const std::uint64_t one = 1;
    // The result is ignored: a write that fails because the counter is full leaves it nonzero, so
    // the thread still wakes.
    [[maybe_unused]] ssize_t n = ::write(wake_fd_.get(), &one, sizeof one);
}

void ClipboardService::run(std::promise<Status>& started)
{
    block_sigpipe_on_this_thread();
    auto connection = X11Connection::open();
    if (!connection) {
        started.set_value(fail(connection.error()));
        return;
    }
    x_ = std::move(*connection);
    started.set_value({});
    // Each round runs the queued tasks, then serves pending events, then sleeps until a wake or X
    // traffic arrives.
    while (run_tasks()) {
        drain_events();
        wait_for_work();
    }
    owned_.reset();
    x_.reset();
}

// Runs what the handles asked for; false once the service is to stop.
bool ClipboardService::run_tasks()
{
    // Swapping the queue out runs the tasks without the lock, so callers can queue more meanwhile;
    // those run in the next round.
    std::deque<std::move_only_function<void()>> batch;
    bool stop = false;
    {
        std::lock_guard lock(mutex_);
        batch.swap(tasks_);
        // stopping_ is read in the same locked step as the swap, so every task queued before the
        // destructor set it runs in this last batch.
        stop = stopping_;
    }
    for (auto& task : batch)
        task();
    return !stop;
}

void ClipboardService::drain_events()
{
    while (auto event = x_->poll_event())
        dispatch(*event);
}

// Once the connection is lost its descriptor is given as -1, which poll skips, so only a wake ends
// the wait.
void ClipboardService::wait_for_work()
{
    // Xlib's queue is empty here (drained), so the socket tells of new events.
    pollfd fds[2] = {{wake_fd_.get(), POLLIN, 0}, {x_->lost() ? -1 : x_->fd(), POLLIN, 0}};
    ::poll(fds, 2, -1);
    // Reading the eventfd resets its counter to zero, so the next poll blocks again until another
    // wake.
    if (fds[0].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t n = ::read(wake_fd_.get(), &count, sizeof count);
    }
}

void ClipboardService::dispatch(const XEvent& event)
{
    if (event.type == SelectionRequest) {
        const std::string_view text = owned_ ? owned_->view() : std::string_view();
        answer_selection_request(*x_, event.xselectionrequest, owned_ ? &text : nullptr, owned_since_);
    } else if (event.type == SelectionClear && event.xselectionclear.selection == x_->atoms().clipboard) {
        // A clear can be older than our latest take; the server knows the owner.
        if (XGetSelectionOwner(x_->display(), x_->atoms().clipboard) != x_->window())
            owned_.reset();
    }
}

// Waits for the event that `matches` accepts, serving everything else meanwhile.
template <class Matches>
std::optional<XEvent> ClipboardService::wait_for(Matches matches, Clock::time_point deadline)
{
    // Returns nothing when the deadline passes or the connection is lost; events already queued
    // are still checked before the deadline is tested.
    while (!x_->lost()) {
        while (auto event = x_->poll_event()) {
            if (matches(*event))
                return event;
            dispatch(*event);
        }
        if (x_->lost() || Clock::now() >= deadline)
            break;
        x_->wait_readable(deadline);
    }
    return std::nullopt;
}

// The server's current time, for taking and giving up the selection without
// racing other programs (ICCCM 2.1 advises against CurrentTime).
std::optional<Time> ClipboardService::server_time()
{
    const Atom clock = x_->atoms().clock;
    const Window window = x_->window();
    const unsigned char nothing = 0;
    // Appending zero bytes leaves the property as it was but still makes the server report a
    // PropertyNotify, which carries the server's time.
    XChangeProperty(x_->display(), window, clock, clock, 8, PropModeAppend, &nothing, 0);
    auto event = wait_for(
        [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == clock;
        },
        Clock::now() + REPLY_TIMEOUT);
    if (!event)
        return std::nullopt;
    return event->xproperty.time;
}

Status ClipboardService::failure(std::string_view text) const
{
    return fail(std::string(x_->lost() ? CONNECTION_LOST : text));
}

std::optional<SecretString> ClipboardService::fetch_text()
{
    if (x_->lost())
        return std::nullopt;
    // An owner that is another window is asked for its text; when the owner is our window, the
    // kept copy is returned without a round trip.
    const Window owner = XGetSelectionOwner(x_->display(), x_->atoms().clipboard);
    if (x_->lost() || owner == None)
        return std::nullopt;
    if (owner != x_->window())
        return fetch_foreign_text();
    if (!owned_)
        return std::nullopt;
    return SecretString(owned_->view());
}

std::optional<SecretString> ClipboardService::fetch_foreign_text()
{
    const X11Atoms& a = x_->atoms();
    const Window window = x_->window();
    // Deleting the transfer property first keeps a value left from an earlier request from being
    // taken as this reply.
    XDeleteProperty(x_->display(), window, a.transfer);
    XConvertSelection(x_->display(), a.clipboard, a.utf8_string, a.transfer, window, CurrentTime);
    auto event = wait_for(
        [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == window &&
                   e.xselection.selection == a.clipboard;
        },
        Clock::now() + REPLY_TIMEOUT);
    // A reply naming no property means the owner refused the conversion to UTF8_STRING.
    if (!event || event->xselection.property == None)
        return std::nullopt;
    return x_->take_utf8_property(event->xselection.property, MAX_FOREIGN_TEXT_BYTES);
}

Status ClipboardService::own_text(std::string_view text)
{
    if (x_->lost())
        return failure(CONNECTION_LOST);
    // Too long a text is refused before anything changes, so the current owner keeps the
    // clipboard.
    if (text.size() > x_->max_property_bytes())
        return failure(TEXT_NOT_PLACED);
    auto time = server_time();
    if (!time)
        return failure(TEXT_NOT_PLACED);
    // The text and its time are set before the take, so they are in place for the requests that
    // follow it, and are undone below if the take did not hold.
    owned_.emplace(text);
    owned_since_ = *time;
    XSetSelectionOwner(x_->display(), x_->atoms().clipboard, x_->window(), *time);
    // The take is checked by asking the server, since XSetSelectionOwner does not report whether
    // it took effect.
    if (XGetSelectionOwner(x_->display(), x_->atoms().clipboard) != x_->window() || x_->lost()) {
        owned_.reset();
        return failure(TEXT_NOT_PLACED);
    }
    return {};
}

Status ClipboardService::clear_selection()
{
    if (x_->lost())
        return failure(CONNECTION_LOST);
    const Atom clipboard = x_->atoms().clipboard;
    const Window owner = XGetSelectionOwner(x_->display(), clipboard);
    if (x_->lost())
        return failure(CONNECTION_LOST);
    // Another program's text is replaced by taking the clipboard with an empty text, since only
    // the owner can give it up.
    if (owner != x_->window() && owner != None)
        return own_text("");
    // Stamped with our own take, so it cannot undo a later owner's.
    if (owner == x_->window())
        XSetSelectionOwner(x_->display(), clipboard, None, owned_since_);
    owned_.reset();
    // Success means our window no longer owns CLIPBOARD, whether the owner is now None or a
    // program that took it meanwhile.
    if (XGetSelectionOwner(x_->display(), clipboard) == x_->window() || x_->lost())
        return failure(TEXT_NOT_PLACED);
    return {};
}

X11Clipboard::X11Clipboard(std::shared_ptr<ClipboardService> service) : service_(std::move(service)) {}
X11Clipboard::X11Clipboard(X11Clipboard&&) noexcept = default;
X11Clipboard& X11Clipboard::operator=(X11Clipboard&&) noexcept = default;
X11Clipboard::~X11Clipboard() = default;

Result<X11Clipboard> X11Clipboard::connect()
{
    // A weak_ptr, so the registry does not keep the service alive: once every handle is gone, the
    // next connect starts a new thread and connection.
    static std::mutex registry_mutex;
    static std::weak_ptr<ClipboardService> running;
    // Holding the lock across the start makes concurrent first connects share one service instead
    // of each starting its own.
    std::lock_guard lock(registry_mutex);
    std::shared_ptr<ClipboardService> service = running.lock();
    if (!service) {
        auto started = ClipboardService::start();
        if (!started)
            return fail(started.error());
        service = std::move(*started);
        running = service;
    }
    return X11Clipboard(std::move(service));
}

std::optional<SecretString> X11Clipboard::get_text()
{
    return service_->get_text();
}
Status X11Clipboard::set_text(std::string_view text)
{
    return service_->set_text(text);
}
Status X11Clipboard::clear()
{
    return service_->clear();
}

} // namespace tavro::platform
