#include "platform/x11_selection_reply.hpp"

#include "common/secret.hpp"

#include <X11/Xatom.h>

#include <array>
#include <optional>
#include <vector>

namespace tavro::platform {

namespace {

// Clipboard-history tools (Klipper, CopyQ, cliphist) skip copies that carry
// this target with this value, so our passwords stay out of their history.
constexpr std::string_view PASSWORD_HINT_VALUE = "secret";

constexpr unsigned char UTF8_LEAD_C2 = 0xC2;
constexpr unsigned char UTF8_LEAD_C3 = 0xC3;

// STRING is ISO Latin-1. A password with a character outside it cannot be
// given in that form at all; a lossy form would paste a wrong password.
std::optional<SecretBytes> to_latin1(std::string_view utf8)
{
    SecretBytes out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            out.push_back(byte);
            continue;
        }
        if ((byte != UTF8_LEAD_C2 && byte != UTF8_LEAD_C3) || i + 1 >= utf8.size())
            return std::nullopt;
        auto next = static_cast<unsigned char>(utf8[++i]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(((byte & 0x1F) << 6) | (next & 0x3F)));
    }
    return out;
}

struct Reply {
    X11Connection& x;
    Window requestor;
    Atom property;

    void bytes(Atom type, const void* data, std::size_t size) const
    {
        XChangeProperty(x.display(), requestor, property, type, 8, PropModeReplace,
                        static_cast<const unsigned char*>(data), static_cast<int>(size));
    }

    void longs(Atom type, const long* data, std::size_t count) const
    {
        XChangeProperty(x.display(), requestor, property, type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data), static_cast<int>(count));
    }
};

bool write_targets(const Reply& reply)
{
    const X11Atoms& a = reply.x.atoms();
    // Format 32 data goes to Xlib as longs, whatever their size.
    const std::array<long, 6> targets = {
        static_cast<long>(a.targets), static_cast<long>(a.timestamp), static_cast<long>(a.utf8_string),
        static_cast<long>(XA_STRING), static_cast<long>(a.text),      static_cast<long>(a.password_hint)};
    reply.longs(XA_ATOM, targets.data(), targets.size());
    return true;
}

bool write_latin1(const Reply& reply, std::string_view text)
{
    auto latin1 = to_latin1(text);
    if (!latin1)
        return false;
    reply.bytes(XA_STRING, latin1->data(), latin1->size());
    return true;
}

bool write_target(const Reply& reply, Atom target, std::string_view text, Time owned_since)
{
    const X11Atoms& a = reply.x.atoms();
    if (target == a.targets)
        return write_targets(reply);
    if (target == a.timestamp) {
        const long time = static_cast<long>(owned_since);
        reply.longs(XA_INTEGER, &time, 1);
        return true;
    }
    if (target == a.utf8_string || target == a.text) {
        reply.bytes(a.utf8_string, text.data(), text.size());
        return true;
    }
    if (target == XA_STRING)
        return write_latin1(reply, text);
    if (target == a.password_hint) {
        reply.bytes(a.password_hint, PASSWORD_HINT_VALUE.data(), PASSWORD_HINT_VALUE.size());
        return true;
    }
    return false; // MULTIPLE and every other form: refused
}

void send_notify(X11Connection& x, const XSelectionRequestEvent& request, Atom property)
{
    XEvent notify{};
    notify.xselection.type = SelectionNotify;
    notify.xselection.display = x.display();
    notify.xselection.requestor = request.requestor;
    notify.xselection.selection = request.selection;
    notify.xselection.target = request.target;
    notify.xselection.property = property;
    notify.xselection.time = request.time;
    XSendEvent(x.display(), request.requestor, False, NoEventMask, &notify);
    XFlush(x.display());
}

// Xlib copies a property's data into its request buffer and leaves it there
// once sent. The same request again, on our own window with as many zero
// bytes and some to spare (for requests that were queued ahead of it),
// overwrites those bytes of the buffer; then it is removed.
constexpr std::size_t SCRUB_SLACK_BYTES = 256;

void scrub_request_buffer(X11Connection& x, Atom property, std::size_t size)
{
    std::vector<unsigned char> zeros(size, 0);
    XChangeProperty(x.display(), x.window(), property, XA_STRING, 8, PropModeReplace, zeros.data(),
                    static_cast<int>(size));
    XDeleteProperty(x.display(), x.window(), property);
    XFlush(x.display());
}

bool is_text_target(const X11Atoms& a, Atom target)
{
    return target == a.utf8_string || target == a.text || target == XA_STRING;
}

} // namespace

void answer_selection_request(X11Connection& x, const XSelectionRequestEvent& request,
                              const std::string_view* text, Time owned_since)
{
    // Obsolete requestors name no property; the target then serves as one.
    const Atom property = request.property != None ? request.property : request.target;
    // A request stamped before we took the selection was meant for the previous owner.
    const bool meant_for_us = request.time == CurrentTime || request.time >= owned_since;
    const bool served =
        text != nullptr && request.selection == x.atoms().clipboard && meant_for_us &&
        write_target(Reply{x, request.requestor, property}, request.target, *text, owned_since);
    send_notify(x, request, served ? property : None);
    if (served && is_text_target(x.atoms(), request.target))
        scrub_request_buffer(x, property, text->size() + SCRUB_SLACK_BYTES);
}

} // namespace tavro::platform
