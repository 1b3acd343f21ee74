#!/usr/bin/python3
"""How long one keystroke in the search field takes: the page's filter and
render of the rows, with the layout they cause, for 1,000 and 10,000 entries.

    tools/bench-page.py [--engine webkit|minibrowser|chromium] [--build DIR] [--rounds N]

webkit (the default) runs the tray application of a build configured with
TAVRO_AUTOMATION under a private X desktop, its list fetched from the test
vault service with a real key file, and drives the window's page through
WebKitWebDriver. minibrowser (WebKitGTK's own browser, the same engine
without our shell) and chromium (Debian's, headless) load ui/ from a local
server with a stand-in host object that hands the page its list. Each
keystroke is the search field's input event with the text one letter longer
or shorter, as a person types. performance.now() is coarse in WebKit (1 ms),
so a round times a batch of keystrokes and the figure is the median over
rounds of the time per keystroke. Targets: 16 ms (one frame) at 1,000
entries, 50 ms at 10,000.
"""

import argparse
import functools
import http.server
import os
import random
import statistics
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
sys.path[:0] = [os.path.join(SOURCE_DIR, "tests", "page"), os.path.join(SOURCE_DIR, "tests", "support")]

TARGETS = {1000: 16.0, 10000: 50.0}
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
# Typed forward and back again: every step changes the rows shown.
TYPING = ["b", "ba", "ban", "bank", "ban", "ba", "b", "", "k", "ke", "kel", "ke", "k", ""]
SYLLABLES = ["ba", "be", "bo", "da", "de", "ka", "ke", "ko", "la", "le", "ma", "mo", "na", "ne",
             "pa", "po", "ra", "re", "sa", "se", "ta", "to", "va", "ve", "wi", "zo", "nk", "el"]


def sample_entries(count, seed=7):
    rnd = random.Random(seed)
    out = []
    for i in range(count):
        word = "".join(rnd.choice(SYLLABLES) for _ in range(rnd.randint(2, 4)))
        name = word.capitalize() + ("" if rnd.random() < 0.6 else " " + rnd.choice(["thuis", "werk", "Bank", "é"]))
        user = rnd.choice(["jan", "admin", "k.de.vries", ""]) + ("@" + word + ".nl" if rnd.random() < 0.5 else "")
        url = "https://" + word + ".example.nl" if rnd.random() < 0.8 else ""
        out.append({"id": i + 1, "name": name, "username": user, "url": url, "updated_at": ""})
    return out


# Runs inside the page: `batch` keystrokes per round, each one the input event
# of the search field followed by the layout it causes.
MEASURE = r"""
const [typing, rounds, batch] = arguments;
const q = document.getElementById("q");
const perKey = [];
let step = 0;
for (let r = 0; r < rounds; r++) {
  const t0 = performance.now();
  for (let k = 0; k < batch; k++) {
    q.value = typing[step++ % typing.length];
    q.dispatchEvent(new Event("input", { bubbles: true }));
    void document.body.offsetHeight;
  }
  perKey.push((performance.now() - t0) / batch);
}
q.value = "";
q.dispatchEvent(new Event("input", { bubbles: true }));
return perKey;
"""

def measure(js, answer_list, count, rounds):
    entries = sample_entries(count)
    answer_list(entries)
    batch = 20 if count <= 1000 else 4
    return js(MEASURE, TYPING, rounds, batch)


def run_chromium(rounds):
    import pagetest
    results = {}
    with pagetest.PageServer() as server:
        browser = pagetest.Browser(server)
        try:
            for count in TARGETS:
                browser.open(host=True)
                call = browser.last_call("list", 1)

                def answer(entries):
                    browser.answer(call, ok=entries)
                    browser.wait("document.querySelectorAll('#results > li').length > 0")
                results[count] = measure(browser.js, answer, count, rounds)
        finally:
            browser.quit()
    return "Chromium " + chromium_version() + " (headless)", results


class _InjectingHandler(http.server.SimpleHTTPRequestHandler):
    """ui/ with the stand-in host object loaded before the page's script."""

    def do_GET(self):
        import pagetest
        path = self.path.split("?")[0]
        if path == "/host-double.js":
            body, kind = pagetest.INIT_SCRIPT.encode(), "text/javascript"
        elif path == "/index.html":
            with open(os.path.join(pagetest.UI_DIR, "index.html"), "rb") as f:
                body = f.read().replace(b'<script src="app.js">',
                                        b'<script src="host-double.js"></script><script src="app.js">')
            kind = "text/html"
        else:
            return super().do_GET()
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def run_minibrowser(rounds):
    """WebKitGTK's own MiniBrowser: the engine of the tray window, without its shell."""
    import pagetest
    from desktop import Desktop
    from selenium import webdriver
    from selenium.webdriver.webkitgtk.options import Options

    handler = functools.partial(_InjectingHandler, directory=pagetest.UI_DIR)
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    results = {}
    try:
        with Desktop() as desktop:
            saved = dict(os.environ)
            os.environ.update(desktop.env)   # the driver starts the browser with its own environment
            try:
                options = Options()
                options.binary_location = MINIBROWSER
                options.add_argument("--automation")
                driver = webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", options=options)
            finally:
                os.environ.clear()
                os.environ.update(saved)
            try:
                driver.set_script_timeout(600)
                version = driver.capabilities.get("browserVersion", "?")
                for count in TARGETS:
                    driver.get(f"http://127.0.0.1:{httpd.server_address[1]}/index.html?host&n={count}")
                    wait(lambda: driver.execute_script("return window.__double.calls.length") > 0)
                    call = driver.execute_script("return window.__double.calls[0]")

                    def answer(entries):
                        driver.execute_script("window.__double.answer(arguments[0], {ok: arguments[1]})",
                                              call["id"], entries)
                        wait(lambda: driver.execute_script("return document.querySelectorAll('#results > li').length") > 0)
                    results[count] = measure(driver.execute_script, answer, count, rounds)
            finally:
                driver.quit()
    finally:
        httpd.shutdown()
        httpd.server_close()
    return "WebKitGTK " + version + " (MiniBrowser, software rendering)", results


def wait(predicate, timeout=30):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise SystemExit("bench-page: the page did not answer")
        time.sleep(0.02)


def chromium_version():
    import subprocess
    out = subprocess.run(["/usr/bin/chromium", "--version"], capture_output=True, text=True).stdout
    return out.split()[1] if out else "?"


def report(engine, results):
    print(f"page keystroke (filter + render + layout), {engine}")
    for count, per_key in results.items():
        median = statistics.median(per_key)
        target = TARGETS[count]
        verdict = "within" if median <= target else "OVER"
        print(f"  {count:>6} entries: median {median:6.2f} ms per keystroke "
              f"(min {min(per_key):.2f}, max {max(per_key):.2f}, {len(per_key)} rounds) "
              f"- target {target:.0f} ms, {verdict}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--engine", choices=["webkit", "minibrowser", "chromium"], default="webkit")
    parser.add_argument("--build", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--rounds", type=int, default=30)
    args = parser.parse_args()
    if args.engine == "chromium":
        engine, results = run_chromium(args.rounds)
    elif args.engine == "minibrowser":
        engine, results = run_minibrowser(args.rounds)
    else:
        engine, results = run_webkit(args.build, args.rounds)
    report(engine, results)


def run_webkit(build, rounds):
    """The tray application itself (a build configured with TAVRO_AUTOMATION),
    its list fetched from the test vault service with a real key file."""
    from apptest import KeyFile, VaultServer, write_settings
    from desktop import Desktop, TavroApp

    binary = os.path.join(build, "src", "tavro")
    if not os.path.exists(binary):
        raise SystemExit(f"bench-page: no {binary}; build with -DTAVRO_AUTOMATION=ON first")
    os.environ["TAVRO_BIN"] = binary
    results = {}
    with Desktop(trayer=True) as desktop:
        key = KeyFile(desktop.dir, "bench")
        vault = VaultServer()
        app = None
        try:
            write_settings(desktop.env["TAVRO_CONFIG"], server_url=vault.url, key_source="file",
                           key_path=key.path, agent_key="", clear_seconds=30)
            app = TavroApp(desktop, args=["--show"], webdriver=True)
            app.driver.set_script_timeout(600)
            script = app.driver.execute_script
            have = 0
            for count in TARGETS:
                def answer(entries):
                    nonlocal have
                    vault.grant(key, [dict(e, password="x") for e in entries[have:]])
                    have = len(entries)
                    script("document.getElementById('refresh').click()")
                    wait(lambda: script("return document.getElementById('status').textContent")
                         == f"{count} wachtwoorden beschikbaar", timeout=120)
                results[count] = measure(script, answer, count, rounds)
        finally:
            if app is not None:
                app.stop()
            vault.stop()
    return "WebKitGTK " + webkit_version() + " (the tray application's window)", results


def webkit_version():
    import subprocess
    out = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], capture_output=True, text=True)
    return out.stdout.strip() or "?"


if __name__ == "__main__":
    main()
