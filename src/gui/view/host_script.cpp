#include "gui/view/host_script.hpp"

#include "common/json.hpp"

namespace tavro::gui {

namespace {

// Captures what it needs before any page script runs, so later changes to the
// page's globals (JSON, Promise, the message handler) cannot redirect a call.
constexpr std::string_view HOST_OBJECT_SOURCE = R"JS((() => {
"use strict";
const channel = window.webkit.messageHandlers.tavro;
const post = channel.postMessage.bind(channel);
const stringify = JSON.stringify;
const parse = JSON.parse;
const freeze = Object.freeze;
const define = Object.defineProperty;
const isView = ArrayBuffer.isView;
const from = Array.from;
const listeners = new Map();

const errorText = (e) =>
    e !== null && typeof e === "object" && typeof e.message === "string" ? e.message : String(e);

// Answers come as JSON text, read here into the page's own values.
const unreadable = "Ongeldig antwoord van de opdracht.";
const send = (message) => new Promise((resolve, reject) => {
    let text;
    try {
        text = stringify(message);
        post(text).then((answer) => {
            try {
                resolve(parse(answer));
            } catch (e) {
                reject(unreadable);
            }
        }, (e) => reject(errorText(e)));
    } catch (e) {
        reject(errorText(e));
    }
});

const bytesOf = (args) => {
    if (args instanceof ArrayBuffer)
        return new Uint8Array(args);
    if (isView(args))
        return new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    return null;
};

const body = (args) => {
    if (args === undefined)
        return { json: "{}" };
    const bytes = bytesOf(args);
    if (bytes !== null)
        return { raw: from(bytes) };
    const json = stringify(args);
    return { json: json === undefined ? "null" : json };
};

const invoke = (cmd, args) => {
    let parts;
    try {
        parts = body(args);
    } catch (e) {
        return Promise.reject(errorText(e));
    }
    return send({ invoke: String(cmd), ...parts });
};

const listen = (event, handler) => {
    if (typeof handler !== "function")
        return Promise.reject("listen: handler is geen functie");
    const name = String(event);
    if (!listeners.has(name))
        listeners.set(name, new Set());
    listeners.get(name).add(handler);
    const stop = () => { listeners.get(name)?.delete(handler); };
    return send({ listen: name }).then(() => stop, (e) => { stop(); throw e; });
};

const emit = (name, payload) => {
    for (const handler of [...(listeners.get(name) ?? [])]) {
        try {
            handler(payload);
        } catch (e) {
            console.error(e);
        }
    }
};

const host = {
    invoke,
    listen,
    window: (op) => send({ shell: "window." + String(op) }),
};
define(host, "__emit", { value: emit, enumerable: false, writable: false, configurable: false });
define(window, "__TAVRO__", { value: freeze(host), enumerable: false, writable: false, configurable: false });
})();
)JS";

} // namespace

std::string host_object_script()
{
    return std::string(HOST_OBJECT_SOURCE);
}

std::string event_dispatch_script(std::string_view name, std::string_view payload_json)
{
    // The name is quoted as a JSON (and so JavaScript) string literal; the
    // payload is JSON text, which is a JavaScript expression. The value is
    // true once the listeners have run (each one's failure is its own).
    return "!!(window.__TAVRO__ && (window.__TAVRO__.__emit(" + json_quote(name) + ", " +
           std::string(payload_json) + "), true));";
}

} // namespace tavro::gui
