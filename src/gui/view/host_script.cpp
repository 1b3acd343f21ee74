/*
 * Builds the two scripts the page runs: the host object script, which the page gets once, and a
 * one-line call that hands an event to it. The host object captures JSON, Promise helpers and the
 * message handler before page scripts run, posts each call as one JSON text through the tavro
 * handler, and turns the answer into a promise. For an answer marked "=" it parses the text in
 * pieces at the given UTF-16 offsets and keeps the value per command name under its digest; a
 * later "#" answer naming that digest yields a fresh copy. listen keeps handlers per event name
 * for __emit to reach.
 */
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
const isArray = Array.isArray;
const keys = Object.keys;
const from = Array.from;
const Channel = MessageChannel;
const now = performance.now.bind(performance);
const listeners = new Map();

const errorText = (e) =>
    e !== null && typeof e === "object" && typeof e.message === "string" ? e.message : String(e);

// The work on a large reply is done in slices of about this many
// milliseconds, each a task of its own, so that the page paints and answers
// keys in between.
const SLICE_MS = 30;
const nextTask = () => new Promise((resolve) => {
    const channel = new Channel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
});

// The value of each command's last large reply, with the digest of its text
// (kept_reply.hpp in the shell). It is never handed out: callers get copies
// and may change them as they like.
const kept = new Map();

const copyOf = (v) => {
    if (isArray(v)) {
        const out = new Array(v.length);
        for (let i = 0; i < v.length; i++)
            out[i] = copyOf(v[i]);
        return out;
    }
    if (v === null || typeof v !== "object")
        return v;
    const out = {};
    for (const k of keys(v)) {
        // A member named __proto__ stays a member, as JSON.parse makes it.
        if (k === "__proto__")
            define(out, k, { value: copyOf(v[k]), writable: true, enumerable: true, configurable: true });
        else
            out[k] = copyOf(v[k]);
    }
    return out;
};

const copySliced = async (v) => {
    if (!isArray(v))
        return copyOf(v);
    const out = new Array(v.length);
    let deadline = now() + SLICE_MS;
    for (let i = 0; i < v.length; i++) {
        out[i] = copyOf(v[i]);
        if ((i & 1023) === 1023 && now() >= deadline) {
            await nextTask();
            deadline = now() + SLICE_MS;
        }
    }
    return out;
};

// A top-level array read piece by piece, cut at the commas the shell named.
const readPieces = async (text, ends) => {
    if (ends.length === 0)
        return parse(text);
    const out = [];
    let start = 1;
    let deadline = now() + SLICE_MS;
    for (let i = 0; i <= ends.length; i++) {
        const end = i < ends.length ? ends[i] : text.lastIndexOf("]");
        if (!(end > start))
            throw unreadable;
        const piece = parse("[" + text.slice(start, end) + "]");
        for (let j = 0; j < piece.length; j++)
            out.push(piece[j]);
        start = end + 1;
        if (now() >= deadline) {
            await nextTask();
            deadline = now() + SLICE_MS;
        }
    }
    return out;
};

// Answers come as JSON text, read here into the page's own values; a large
// one may instead be kept, or name the value kept (kept_reply.hpp).
const unreadable = "Ongeldig antwoord van de opdracht.";
const readAnswer = async (name, holds, answer) => {
    const mark = typeof answer === "string" ? answer[0] : "";
    if (mark === "#") {
        if (holds === undefined || answer.slice(1) !== holds.digest)
            throw unreadable;
        return copySliced(holds.value);
    }
    if (mark === "=") {
        const eol = answer.indexOf("\n");
        const [digest, ...ends] = answer.slice(1, eol).split(" ");
        const value = await readPieces(answer.slice(eol + 1), ends.map(Number));
        kept.set(name, { digest, value });
        return copySliced(value);
    }
    kept.delete(name);
    return parse(answer);
};

const send = (message, read) => new Promise((resolve, reject) => {
    let text;
    try {
        text = stringify(message);
        post(text).then((answer) => {
            let value;
            try {
                value = read(answer);
            } catch (e) {
                reject(unreadable);
                return;
            }
            Promise.resolve(value).then(resolve, () => reject(unreadable));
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
    const name = String(cmd);
    const holds = kept.get(name);
    const message = { invoke: name, ...parts };
    if (holds !== undefined)
        message.held = holds.digest;
    return send(message, (answer) => readAnswer(name, holds, answer));
};

const listen = (event, handler) => {
    if (typeof handler !== "function")
        return Promise.reject("listen: handler is geen functie");
    const name = String(event);
    if (!listeners.has(name))
        listeners.set(name, new Set());
    listeners.get(name).add(handler);
    const stop = () => { listeners.get(name)?.delete(handler); };
    return send({ listen: name }, parse).then(() => stop, (e) => { stop(); throw e; });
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
    window: (op) => send({ shell: "window." + String(op) }, parse),
};
define(host, "__emit", { value: emit, enumerable: false, writable: false, configurable: false });
define(window, "__TAVRO__", { value: freeze(host), enumerable: false, writable: false, configurable: false });
})();
)JS";

} // namespace

// The script defines window.__TAVRO__ as non-writable and non-configurable, and freezes the host
// object, so page scripts can neither swap the object nor replace invoke, listen or window on it.
// Because the property is non-configurable, running the script a second time in the same page
// makes Object.defineProperty throw, and the first host object stays. __emit is non-enumerable, so
// it does not show when the host's keys are listed.
std::string host_object_script()
{
    // A new string on each call, built from the compile-time constant, so every page gets the same
    // text.
    return std::string(HOST_OBJECT_SOURCE);
}

// Example: name "saved" and payload {"n":1} give window.__TAVRO__ &&
// window.__TAVRO__.__emit("saved", {"n":1}); and on a page without the host object the && stops
// before the call, so the script still runs without error. __emit walks a copy of the handler set,
// so a handler that stops listening during dispatch does not change who gets this event. A
// throwing handler is only logged with console.error, so the rest still run.
std::string event_dispatch_script(std::string_view name, std::string_view payload_json)
{
    // The name is quoted as a JSON (and so JavaScript) string literal; the
    // payload is JSON text, which is a JavaScript expression. The script's
    // value says nothing: that it ran at all is the news (page_events.hpp).
    return "window.__TAVRO__ && window.__TAVRO__.__emit(" + json_quote(name) + ", " +
           std::string(payload_json) + ");";
}

} // namespace tavro::gui
