"""The page inside the real engine, driven through WebDriver: the files our
scheme serves, the policy they are served under, the host object, the
permission table, navigation, and messages that are not what the host object
sends."""

import base64
import hashlib
import os
import subprocess
import unittest

from built_page import UI_DIR, page_html
from desktop import TavroApp, module_desktop

PAGE_FILES = ("index.html", "app.js", "style.css", "icon.png")
# A 1x1 PNG.
DATA_IMAGE = ("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8Bw"
              "DwAFAAH/q842iQAAAABJRU5ErkJggg==")

desktop = None
app = None


def setUpModule():
    global desktop, app
    desktop = module_desktop(trayer=True)
    app = TavroApp(desktop, webdriver=True)
    unittest.addModuleCleanup(app.stop)


def ui_bytes(name):
    """A page file as the build embeds it."""
    if name == "index.html":
        return page_html()
    with open(os.path.join(UI_DIR, name), "rb") as f:
        return f.read()


def fetch(path):
    """The bytes, content type and policy header our scheme answers for path."""
    got = app.call("""
        fetch(arguments[0]).then(async r => {
            const bytes = new Uint8Array(await r.arrayBuffer());
            let text = "";
            for (const b of bytes) text += String.fromCharCode(b);
            done({status: r.status, type: r.headers.get("content-type"),
                  csp: r.headers.get("content-security-policy"), body: btoa(text)});
        }, e => done({error: String(e)}));""", path)
    if "error" in got:
        raise AssertionError(got["error"])
    got["body"] = base64.b64decode(got["body"])
    return got


class ServedFiles(unittest.TestCase):
    def test_each_page_file_byte_for_byte(self):
        for name in PAGE_FILES:
            with self.subTest(name=name):
                got = fetch("/" + name)
                self.assertEqual(got["status"], 200)
                self.assertEqual(got["body"], ui_bytes(name))

    def test_content_types(self):
        expected = {"index.html": "text/html", "app.js": "text/javascript", "style.css": "text/css",
                    "icon.png": "image/png"}
        for name, kind in expected.items():
            with self.subTest(name=name):
                self.assertTrue(fetch("/" + name)["type"].startswith(kind))

    def test_a_path_not_stored_falls_back_to_the_start_page(self):
        for path in ("/nothing-here", "/missing.js", "/a/b/c", "/?q=1"):
            with self.subTest(path=path):
                self.assertEqual(fetch(path)["body"], ui_bytes("index.html"))

    def test_html_carries_the_policy_with_the_script_hash(self):
        digest = base64.b64encode(hashlib.sha256(ui_bytes("app.js")).digest()).decode()
        csp = fetch("/index.html")["csp"]
        self.assertIsNotNone(csp)
        directives = [d.strip() for d in csp.split(";")]
        self.assertIn("default-src 'self'", directives)
        self.assertIn(f"script-src 'self' 'sha256-{digest}'", directives)
        self.assertIn("style-src 'self'", directives)
        self.assertIn("img-src 'self' data:", directives)
        self.assertIsNone(fetch("/app.js")["csp"], "the policy is the page's, not the script's")


class Policy(unittest.TestCase):
    def test_an_inline_script_is_refused(self):
        got = app.call("""
            let violated = false;
            document.addEventListener("securitypolicyviolation", () => { violated = true; }, {once: true});
            const s = document.createElement("script");
            s.textContent = "window.__inline = 1;";
            document.body.appendChild(s);
            setTimeout(() => done([window.__inline === undefined, violated]), 200);""")
        self.assertEqual(got, [True, True])

    def test_eval_is_refused(self):
        self.assertEqual(app.call("try { eval('1'); done('ran'); } catch (e) { done(e.name); }"), "EvalError")

    def test_a_data_image_is_shown_and_another_origins_is_not(self):
        got = app.call("""
            const load = src => new Promise(resolve => {
                const img = new Image();
                img.onload = () => resolve(img.naturalWidth);
                img.onerror = () => resolve("refused");
                img.src = src;
            });
            Promise.all([load(arguments[0]), load("https://127.0.0.1:9/x.png")]).then(done);""", DATA_IMAGE)
        self.assertEqual(got, [1, "refused"])

    def test_the_page_is_a_secure_context_in_dutch(self):
        self.assertEqual(app.driver.execute_script("return [isSecureContext, navigator.language]"),
                         [True, "nl-NL"])


class HostObject(unittest.TestCase):
    def test_frozen_and_not_replaceable(self):
        got = app.driver.execute_script("""
            const before = window.__TAVRO__;
            try { window.__TAVRO__ = {}; } catch (e) {}
            try { delete window.__TAVRO__; } catch (e) {}
            try { window.__TAVRO__.invoke = null; } catch (e) {}
            return [window.__TAVRO__ === before, Object.isFrozen(before), typeof before.invoke,
                    typeof before.listen, typeof before.window];""")
        self.assertEqual(got, [True, True, "function", "function", "function"])

    def test_an_unknown_command_is_refused_with_its_name(self):
        for name in ("List", "list ", "lists", "nonsense"):
            with self.subTest(name=name):
                self.assertEqual(app.invoke(name), ["error", f'Onbekende opdracht "{name}".', "string"])

    def test_listen_resolves_with_a_function_that_stops_listening(self):
        got = app.call("""
            const seen = [];
            window.__TAVRO__.listen("tavro-x", p => seen.push(p)).then(stop => {
                window.__TAVRO__.__emit("tavro-x", 1);
                stop();
                window.__TAVRO__.__emit("tavro-x", 2);
                done([typeof stop, seen]);
            }, e => done(String(e)));""")
        self.assertEqual(got, ["function", [1]])


class Commands(unittest.TestCase):
    """Through the real dispatcher: synchronous commands on the main thread,
    asynchronous ones answered from the workers."""

    def test_synchronous_commands(self):
        ok, password = app.invoke("generate", {"length": 12})
        self.assertEqual((ok, len(password)), ("ok", 12))
        ok, info = app.invoke("get_settings")
        self.assertEqual(ok, "ok")
        self.assertEqual(info["version"], os.environ["TAVRO_VERSION"])
        self.assertEqual(info["config_file"], desktop.env["TAVRO_CONFIG"])

    def test_hide_hides_the_window(self):
        app.call("window.__TAVRO__.window('show').then(done, done);")
        app.wait_mapped()
        self.assertEqual(app.invoke("hide"), ["ok", None])
        app.wait_mapped(False)

    def test_argument_errors_and_raw_bytes_are_the_dispatchers_texts(self):
        status, text, kind = app.invoke("generate", {"length": -1})
        self.assertEqual((status, kind), ("error", "string"))
        self.assertTrue(text.startswith('Ongeldig argument "length" voor de opdracht "generate"'), text)
        got = app.call("window.__TAVRO__.invoke('generate', new Uint8Array([123, 125]))"
                       ".then(v => done(['ok', v]), e => done(['error', e]));")
        self.assertEqual(got[0], "error")
        self.assertIn("ruwe bytes", got[1])

    def test_asynchronous_commands_answer_from_the_workers(self):
        key = os.path.join(desktop.dir, "id_ed25519")
        if not os.path.exists(key):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "shell-test", "-f", key],
                           check=True)
        fingerprint = subprocess.run(["ssh-keygen", "-l", "-f", key], check=True, capture_output=True,
                                     text=True).stdout.split()[1]
        # No agent in this desktop: the agent's error comes back from a worker.
        status, text, _ = app.invoke("key_info")
        self.assertEqual(status, "error")
        self.assertIn("SSH_AUTH_SOCK", text)
        saved = app.invoke("save_settings", {"settings": {"key_source": "file", "key_path": key}})
        self.assertEqual(saved[0], "ok", saved)
        try:
            status, info = app.invoke("key_info")
            self.assertEqual(status, "ok")
            self.assertEqual(info["fingerprint"], fingerprint)
            self.assertTrue(info["public_key"].startswith("ssh-ed25519 "))
            # Many at once, each answered once, in whatever order they end.
            got = app.call("Promise.all(Array.from({length: 40}, () => window.__TAVRO__.invoke('key_info')))"
                           ".then(all => done(all.map(i => i.fingerprint)), e => done(String(e)));")
            self.assertEqual(got, [fingerprint] * 40)
        finally:
            app.invoke("save_settings", {"settings": {}})


class ShellOperations(unittest.TestCase):
    def window(self, op):
        return app.call("window.__TAVRO__.window(arguments[0]).then(v => done(['ok', v]),"
                        " e => done(['error', e, typeof e]));", op)

    def test_operations_outside_the_table_are_refused(self):
        for op in ("set_size", "set_position", "close", "minimize", "maximize", "set_always_on_top", ""):
            with self.subTest(op=op):
                self.assertEqual(self.window(op),
                                 ["error", "Niet toegestaan voor deze pagina: window." + op, "string"])
        self.assertFalse(app.window_state()["mapped"])

    def test_the_window_keeps_its_minimum_size(self):
        self.assertEqual(self.window("show"), ["ok", None])
        app.wait_mapped()
        window = app.main_window()
        try:
            desktop.xdotool("windowsize", window, "100", "100")
            desktop.wait_for(lambda: app.window_state()["client"][2:] == (360, 360), timeout=5,
                             what="the minimum size")
        finally:
            desktop.xdotool("windowsize", window, "440", "540")
            desktop.wait_for(lambda: app.window_state()["client"][2:] == (440, 540), timeout=5,
                             what="the size back")
            self.window("hide")
            app.wait_mapped(False)

    def test_show_focus_and_hide_are_allowed(self):
        self.assertEqual(self.window("show"), ["ok", None])
        app.wait_mapped()
        self.assertEqual(self.window("set_focus"), ["ok", None])
        desktop.wait_for(lambda: app.window_state()["focused"], what="focus")
        self.assertEqual(self.window("hide"), ["ok", None])
        app.wait_mapped(False)


class Navigation(unittest.TestCase):
    def test_navigation_away_from_our_origin_is_refused(self):
        for target in ("https://127.0.0.1:9/", "about:blank", "data:text/html,<p>x</p>", "tavro://elsewhere/"):
            with self.subTest(target=target):
                app.driver.execute_script("location.href = arguments[0];", target)
                # The refusal answers the page's request at once, before the
                # answer to any later message of the page.
                self.assertEqual(app.invoke("get_settings")[0], "ok")
                self.assertEqual(app.driver.current_url, "tavro://localhost/index.html")
                self.assertEqual(app.driver.execute_script("return typeof window.__TAVRO__"), "object")

    def test_new_windows_are_refused(self):
        got = app.driver.execute_script("return window.open('tavro://localhost/index.html') === null")
        self.assertTrue(got)
        # A window made for the page would be on the X server before the
        # answer to the page's next message.
        self.assertEqual(app.invoke("get_settings")[0], "ok")
        normal = [w for w in app._windows()
                  if "_NET_WM_WINDOW_TYPE_NORMAL" in desktop.xprop(w, "_NET_WM_WINDOW_TYPE")]
        self.assertEqual(len(normal), 1)


class Messages(unittest.TestCase):
    def post(self, value_js):
        return app.call("window.webkit.messageHandlers.tavro.postMessage(" + value_js + ")"
                        ".then(v => done(['ok', v]), e => done(['error', String(e.message)]));")

    def test_every_malformed_message_is_answered_with_an_error(self):
        cases = {
            "{a: 1}": "Ongeldig bericht van de pagina: geen tekst",
            "42": "Ongeldig bericht van de pagina: geen tekst",
            "'{not json'": "Ongeldig bericht van de pagina: geen JSON",
            "'[\"list\"]'": "Ongeldig bericht van de pagina: geen object",
            "'{\"invoke\":\"list\"}'": "Ongeldig bericht van de pagina: verwacht precies een van json en raw",
            "'{\"shell\":\"window.show\",\"label\":\"x\"}'":
                "Ongeldig bericht van de pagina: onverwachte velden naast shell",
            "'x'.repeat(2 * 1024 * 1024)": "Bericht van de pagina is te groot (meer dan 1048576 bytes).",
        }
        for value, text in cases.items():
            with self.subTest(value=value[:40]):
                self.assertEqual(self.post(value), ["error", text])
        self.assertIsNone(app.proc.poll())
        self.assertEqual(app.invoke("nonsense"), ["error", 'Onbekende opdracht "nonsense".', "string"])

    def test_raw_bytes_reach_the_dispatcher_as_a_call(self):
        got = app.call("window.__TAVRO__.invoke('nonsense', new Uint8Array([1, 2, 3]))"
                       ".then(v => done(['ok', v]), e => done(['error', e]));")
        self.assertEqual(got, ["error", 'Onbekende opdracht "nonsense".'])


if __name__ == "__main__":
    unittest.main(verbosity=2)
