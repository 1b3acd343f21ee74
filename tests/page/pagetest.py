"""The page alone in Debian's chromium: a local server for ui/ and one browser.

The server sends index.html with the window's content security policy, the
script hash of app.js computed here from the file it serves. The browser is
headless chromium driven by chromedriver; a script injected before any page
script can record policy violations and stand in for the host:

    /index.html?host         a scripted host object (every call recorded and
                             held until the test answers it, unless a rule says
                             otherwise); without ?host the page runs on its
                             demonstration back end
    ...&clock=fake           timers of a second or more are held until the test
                             fires them, so a 3 s wait costs no time
"""

import functools
import http.server
import json
import os
import shutil
import socketserver
import tempfile
import sys
import threading
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.support.ui import WebDriverWait

from built_page import SHOT_DIR, UI_DIR, page_html, page_policy


class _Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path.split("?")[0] not in ("/", "/index.html"):
            return super().do_GET()
        body = page_html()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def end_headers(self):
        if self.path.split("?")[0] in ("/", "/index.html"):
            self.send_header("Content-Security-Policy", page_policy())
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, *args):
        pass


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class PageServer:
    """ui/ over HTTP on 127.0.0.1, on a port of its own."""

    def __enter__(self):
        handler = functools.partial(_Handler, directory=UI_DIR)
        self.httpd = _Server(("127.0.0.1", 0), handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()
        return False

    def url(self, path="/index.html"):
        return f"http://127.0.0.1:{self.port}{path}"


# Runs in every document before the page's own script.
INIT_SCRIPT = r"""
(() => {
  const violations = [];
  window.__violations = violations;
  document.addEventListener("securitypolicyviolation", (e) => {
    violations.push(e.violatedDirective + " " + e.blockedURI + " " + (e.sample || ""));
  });

  const params = new URLSearchParams(location.search);
  const realSetTimeout = window.setTimeout.bind(window);
  const realClearTimeout = window.clearTimeout.bind(window);

  if (params.get("clock") === "fake") {
    const held = new Map();
    let nextId = 1e9;
    window.setTimeout = (fn, delay, ...rest) => {
      if (delay >= 1000) {
        const id = nextId++;
        held.set(id, { fn, delay });
        return id;
      }
      return realSetTimeout(fn, delay, ...rest);
    };
    window.clearTimeout = (id) => {
      if (held.has(id)) held.delete(id);
      else realClearTimeout(id);
    };
    window.__clock = {
      pending: () => [...held.values()].map((t) => t.delay),
      fire: () => {
        const due = [...held.values()];
        held.clear();
        for (const t of due) t.fn();
        return due.length;
      },
    };
  }

  if (!params.has("host")) return;

  const calls = [];
  const waiting = new Map();
  const handlers = {};
  const rules = {};
  let nextCall = 1;
  const settle = (resolve, reject, a) => realSetTimeout(() => ("err" in a ? reject(a.err) : resolve(a.ok)), 0);

  window.__double = {
    calls,
    rules,
    // rules[cmd]: one answer {ok: v} or {err: "text"} for every call, or a list
    // of answers used up one per call; a call without an answer waits.
    answer(id, a) {
      const w = waiting.get(id);
      if (!w) throw new Error("no waiting call " + id);
      waiting.delete(id);
      settle(w.resolve, w.reject, a);
    },
    waiting: () => [...waiting.keys()],
    fire(event) {
      for (const h of handlers[event] || []) h(null);
    },
    listened: () => Object.keys(handlers).sort(),
  };

  const host = {
    invoke(cmd, args) {
      const id = nextCall++;
      calls.push({ id, cmd, args: args === undefined ? null : JSON.stringify(args), at: performance.now() });
      return new Promise((resolve, reject) => {
        let a = rules[cmd];
        if (Array.isArray(a)) a = a.length ? a.shift() : undefined;
        if (a) settle(resolve, reject, a);
        else waiting.set(id, { resolve, reject });
      });
    },
    listen(event, handler) {
      // As the application's host object: a promise of the function that ends it.
      (handlers[event] = handlers[event] || []).push(handler);
      return Promise.resolve(() => {
        handlers[event] = handlers[event].filter((h) => h !== handler);
      });
    },
  };
  Object.defineProperty(window, "__TAVRO__", { value: Object.freeze(host), writable: false, configurable: false });
})();
"""

CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-dev-shm-usage", "--lang=nl-NL", "--window-size=440,540",
]


class Browser:
    """One headless chromium session with the page's init script."""

    def __init__(self, server):
        self.server = server
        self.profile = tempfile.mkdtemp(prefix="tavro-page-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in CHROMIUM_FLAGS:
            options.add_argument(flag)
        options.add_argument("--user-data-dir=" + self.profile)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        service = Service("/usr/bin/chromedriver", log_path=os.devnull)
        try:
            self.driver = webdriver.Chrome(service=service, options=options)
        except BaseException:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise
        self.loads = 0
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": INIT_SCRIPT})
        self.size(440, 540)

    def quit(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    # ---- page

    def size(self, width, height):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})

    def open(self, host=False, clock="real", hash_=""):
        # A query of its own each time, so that even a change of the hash alone
        # loads a new document.
        self.loads += 1
        query = [f"n={self.loads}"]
        if host:
            query.append("host")
        if clock == "fake":
            query.append("clock=fake")
        self.driver.get(self.server.url("/index.html?" + "&".join(query) + hash_))
        self.wait("document.readyState === 'complete'")
        self.driver.get_log("browser")  # start every page with an empty console record

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def ev(self, expr, *args):
        return self.driver.execute_script("return (" + expr + ");", *args)

    def wait(self, expr, timeout=10, what=None):
        try:
            return WebDriverWait(self.driver, timeout, poll_frequency=0.02).until(
                lambda d: d.execute_script("return (" + expr + ");"))
        except Exception as e:
            raise AssertionError(f"waited {timeout} s for {what or expr}") from e

    def el(self, id_):
        return self.driver.find_element("id", id_)

    def text(self, id_):
        return self.ev("document.getElementById(arguments[0]).textContent", id_)

    def hidden(self, id_):
        return self.ev("document.getElementById(arguments[0]).hidden", id_)

    def displayed(self, id_):
        return self.ev("getComputedStyle(document.getElementById(arguments[0])).display !== 'none'", id_)

    def focused(self):
        return self.ev("document.activeElement && document.activeElement.id")

    def status(self):
        return self.ev("[document.getElementById('status').textContent, document.getElementById('status').className]")

    def rows(self):
        """Each row as (name, sub-line, selected)."""
        return [tuple(r) for r in self.ev(
            "[...document.querySelectorAll('#results > li')].map(li => ["
            "li.querySelector('.name').textContent, li.querySelector('.sub').textContent,"
            "li.className === 'sel'])")]

    def names(self):
        return [r[0] for r in self.rows()]

    def selected(self):
        return [i for i, r in enumerate(self.rows()) if r[2]]

    def actions(self):
        # Without a duration the pointer jumps; the default glide costs 250 ms a move.
        return ActionChains(self.driver, duration=0)

    def keys(self, *keys):
        self.actions().send_keys(*keys).perform()

    def chord(self, *modifiers_and_key):
        *mods, key = modifiers_and_key
        chain = self.actions()
        for m in mods:
            chain.key_down(m)
        chain.send_keys(key)
        for m in reversed(mods):
            chain.key_up(m)
        chain.perform()

    def type(self, text):
        self.keys(text)

    def click(self, target):
        """A real click (mouse press and release) on an element or the element of an id."""
        element = self.el(target) if isinstance(target, str) else target
        self.actions().click(element).perform()

    def row(self, index):
        return self.driver.find_elements("css selector", "#results > li")[index]

    def double_click(self, element):
        self.actions().double_click(element).perform()

    def hover(self, element):
        self.actions().move_to_element(element).perform()

    def violations(self):
        return self.ev("window.__violations")

    def console_errors(self):
        return [e["message"] for e in self.driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]

    def screenshot(self, name):
        os.makedirs(SHOT_DIR, exist_ok=True)
        path = os.path.join(SHOT_DIR, name + ".png")
        self.driver.save_screenshot(path)
        return path

    # ---- the host double

    def calls(self, cmd=None):
        calls = self.ev("window.__double.calls")
        for c in calls:
            # As JSON text, so that the order of the keys survives the trip.
            c["args"] = None if c["args"] is None else json.loads(c["args"])
        return [c for c in calls if cmd is None or c["cmd"] == cmd]

    def rule(self, cmd, answer):
        """answer: {"ok": v}, {"err": "text"}, a list of them, or None to hold."""
        self.js("if (arguments[1] === null) delete window.__double.rules[arguments[0]];"
                "else window.__double.rules[arguments[0]] = arguments[1];", cmd, answer)

    def last_call(self, cmd, count=None, timeout=10):
        """Waits until `cmd` has been called (count times, when given) and returns the last call."""
        cond = f"window.__double.calls.filter(c => c.cmd === {json.dumps(cmd)}).length"
        self.wait(cond + (f" === {count}" if count is not None else " > 0"), timeout, what=f"call {cmd}")
        return self.calls(cmd)[-1]

    def answer(self, call, ok=None, err=None):
        a = {"err": err} if err is not None else {"ok": ok}
        self.js("window.__double.answer(arguments[0], arguments[1])", call["id"], a)

    def fire(self, event):
        self.js("window.__double.fire(arguments[0])", event)

    def settle(self):
        """Lets every task the page has queued run (the double answers in a task)."""
        self.driver.execute_async_script("const done = arguments[0]; setTimeout(() => setTimeout(done, 0), 0);")


def entry(id_, name, username="", url=""):
    """A record as the host's list gives it."""
    return {"id": id_, "name": name, "username": username, "url": url, "updated_at": ""}


FIVE = [entry(i, f"Entry {i}", username=f"user{i}") for i in range(1, 6)]
# The host's error for a key that needs its passphrase.
PASS = "Deze sleutel is beveiligd met een wachtzin."
# get_settings's answer for a key from the agent.
SETTINGS_INFO = {
    "settings": {"server_url": "https://vault.example/tavro", "key_source": "agent", "key_path": "/k",
                 "agent_key": "", "clear_seconds": 30},
    "config_file": "/c/config.json", "version": "0.1.2",
}


class PageTestCase(unittest.TestCase):
    """Cases share one server and one browser for the whole program."""

    server = None
    browser = None

    @classmethod
    def setUpClass(cls):
        if PageTestCase.browser is None:
            PageTestCase.server = PageServer().__enter__()
            try:
                PageTestCase.browser = Browser(PageTestCase.server)
            except BaseException:
                PageTestCase.server.__exit__(None, None, None)
                raise

    @property
    def b(self):
        return PageTestCase.browser

    def start(self, entries=FIVE):
        """Opens the page on the host double and answers its first list with
        entries, once their rows are there."""
        self.b.open(host=True)
        self.b.answer(self.b.last_call("list", 1), ok=entries)
        self.b.wait(f"document.querySelectorAll('#results > li').length === {len(entries)}")


def close_shared():
    if PageTestCase.browser is not None:
        PageTestCase.browser.quit()
        PageTestCase.browser = None
    if PageTestCase.server is not None:
        PageTestCase.server.__exit__(None, None, None)
        PageTestCase.server = None


def main():
    """Runs the cases of the calling program, then stops the browser and server."""
    ok = False
    try:
        program = unittest.main(module="__main__", verbosity=2, exit=False)
        ok = program.result.wasSuccessful() and program.result.testsRun > 0
    finally:
        close_shared()
    sys.exit(0 if ok else 1)
