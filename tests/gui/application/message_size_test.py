"""A page message far over the size limit is refused before the tray
process makes copies of it: the application on a private desktop, its page
posting a text of many megabytes straight to the message handler, as any
script of the page can.

WebKit itself holds the message a few times over before the handler runs.
That part is measured with the same text wrapped in a list, which the
handler refuses on its type alone, in an application of its own; the text
itself, in another, may then raise the tray process's peak by no more than
that, with a margin of half its size. The two copies made before the size
check (the text converted to UTF-8, then its wiping copy) raised it by twice
the message's size."""

import unittest

from desktop import TavroApp, module_desktop

MESSAGE_UNITS = 64 * 1024 * 1024
TOO_LARGE = "Bericht van de pagina is te groot (meer dan 1048576 bytes)."
NOT_A_TEXT = "Ongeldig bericht van de pagina: geen tekst"

desktop = None


def setUpModule():
    global desktop
    desktop = module_desktop(trayer=True)


def start_app():
    app = TavroApp(desktop, webdriver=True)
    app.driver.set_script_timeout(120)
    return app


def kib(app, field):
    with open(f"/proc/{app.pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError(f"no {field} in the status of the application")


def first_message_growth(value_js):
    """In an application of its own, the answer to one message and how far
    the tray process's resident memory rose above where it stood while the
    message was posted and answered."""
    app = start_app()
    try:
        app.call("window.__TAVRO__.invoke('get_settings').then(done, done);")  # the channel in use once
        before = kib(app, "VmRSS")
        with open(f"/proc/{app.pid}/clear_refs", "w") as f:
            f.write("5")  # the peak starts again from the present size
        answer = app.call("const big = 'x'.repeat(arguments[0]);"
                          "window.webkit.messageHandlers.tavro.postMessage(" + value_js + ")"
                          ".then(v => done(['ok', v]), e => done(['error', String(e.message)]));", MESSAGE_UNITS)
        growth = (kib(app, "VmHWM") - before) * 1024
        assert app.proc.poll() is None, "the application ended"
        return answer, growth
    finally:
        app.stop()


class OversizedMessages(unittest.TestCase):
    def test_a_text_far_over_the_limit_is_refused_before_it_is_copied(self):
        wrapped, engine = first_message_growth("[big]")
        self.assertEqual(wrapped, ["error", NOT_A_TEXT])
        text, growth = first_message_growth("big")
        self.assertEqual(text, ["error", TOO_LARGE])
        self.assertLess(growth, engine + MESSAGE_UNITS // 2,
                        f"the tray process rose {growth >> 20} MiB for a text of {MESSAGE_UNITS >> 20} MiB, "
                        f"{engine >> 20} MiB for the same text in a list")

    def test_the_limit_is_on_the_bytes_of_the_text(self):
        # Under the limit in characters but over it in UTF-8 bytes, and the other way round.
        cases = (("x", 1024 * 1024 - 64, "Ongeldig bericht van de pagina: geen JSON"),
                 ("x", 1024 * 1024 + 1, TOO_LARGE),
                 ("\u20ac", 400 * 1024, TOO_LARGE),
                 ("\u20ac", 300 * 1024, "Ongeldig bericht van de pagina: geen JSON"))
        app = start_app()
        self.addCleanup(app.stop)
        for char, units, text in cases:
            with self.subTest(char=char, units=units):
                got = app.call("window.webkit.messageHandlers.tavro.postMessage(arguments[0].repeat(arguments[1]))"
                               ".then(v => done(['ok', v]), e => done(['error', String(e.message)]));", char, units)
                self.assertEqual(got, ["error", text])


if __name__ == "__main__":
    unittest.main(verbosity=2)
