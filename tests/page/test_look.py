"""The page as a person sees it, in chromium: under the window's content
security policy, on its demonstration back end, at the window's start size and
at its minimum size. Screenshots of every view go to <build>/page-shots."""

from selenium.webdriver.common.keys import Keys

import built_page
import pagetest
from pagetest import PageTestCase, entry

SIZES = [(440, 540), (360, 360)]


class LookCase(PageTestCase):
    def tearDown(self):
        self.b.size(440, 540)

    def no_policy_trouble(self):
        self.assertEqual(self.b.violations(), [])
        errors = [m for m in self.b.console_errors() if "favicon.ico" not in m]
        self.assertEqual(errors, [])

    def demo(self, hash_=""):
        self.b.open(hash_=hash_)
        self.b.wait("document.getElementById('status').textContent === '5 wachtwoorden beschikbaar'")


class UnderThePolicy(LookCase):
    def test_every_view_runs_without_a_violation(self):
        for hash_, shown in (("", "results"), ("#new", "create"), ("#settings", "settings")):
            with self.subTest(hash_ or "list"):
                self.demo(hash_)
                self.b.wait(f"!document.getElementById('{shown}').hidden && "
                            f"getComputedStyle(document.getElementById('{shown}')).display !== 'none'")
                self.b.hover(self.b.el("open-settings"))   # the tooltip sets its position
                if hash_ == "#settings":
                    self.b.click("show-key")
                    self.b.wait("!document.getElementById('key-text').hidden")
                self.no_policy_trouble()

    def test_the_policy_is_in_force(self):
        # The check above sees violations: an inline script and a style attribute are refused.
        self.demo()
        self.b.js("const s = document.createElement('script'); s.textContent = 'window.__inline = 1';"
                  "document.body.append(s); document.getElementById('empty').setAttribute('style', 'color: red');")
        self.b.wait("window.__violations.length >= 2")
        self.assertIsNone(self.b.ev("window.__inline"))
        directives = sorted(v.split()[0] for v in self.b.violations())
        self.assertEqual(directives, ["script-src-elem", "style-src-attr"])


class DemonstrationBackEnd(LookCase):
    def test_five_sample_entries(self):
        self.demo()
        rows = self.b.rows()
        self.assertEqual(len(rows), 5)
        subs = [sub for _, sub, _ in rows]
        self.assertEqual(sum(1 for s in subs if " · " in s), 4)
        self.assertEqual(sum(1 for s in subs if s and " · " not in s), 1)
        self.assertEqual(rows[0][2], True)

    def test_address_opens_a_panel(self):
        cases = [("#new", "create"), ("#settings", "settings"), ("#iets", None)]
        for hash_, panel in cases:
            with self.subTest(hash_):
                self.demo(hash_)
                opened = [p for p in ("create", "settings") if not self.b.hidden(p)]
                self.assertEqual(opened, [panel] if panel else [])
        self.assertEqual(self.b.ev("document.getElementById('row-agent').hidden"), False)

    def test_demo_round_trip(self):
        self.demo("#settings")
        self.b.wait("!document.getElementById('settings').hidden")
        self.assertTrue(self.b.text("cfg-file").startswith("Instellingen staan in "))
        self.assertEqual(self.b.text("cfg-file").rsplit(" · ", 1)[1], "Tavro " + built_page.version())
        self.b.click("show-key")
        self.b.wait("!document.getElementById('key-text').hidden")
        line, fingerprint = self.b.text("key-text").split("\n")
        self.assertTrue(line.startswith("ssh-ed25519 "))
        self.assertEqual(fingerprint, "SHA256:demo")
        self.b.chord(Keys.CONTROL, "n")
        self.b.click("c-generate")
        self.b.wait("document.getElementById('c-password').value !== ''")
        first = self.b.ev("document.getElementById('c-password').value")
        self.assertEqual(len(first), 24)
        self.b.click("c-generate")
        self.b.settle()
        self.b.wait("document.getElementById('c-password').value === arguments[0]".replace("arguments[0]", repr(first)))
        self.b.el("c-name").send_keys("Demo")
        self.b.click("c-save")
        self.b.wait("document.getElementById('status').textContent === 'Aangemaakt: Demo'")
        self.no_policy_trouble()


class Layout(LookCase):
    def rect(self, selector):
        return self.b.ev("document.querySelector(arguments[0]).getBoundingClientRect().toJSON()", selector)

    def test_only_the_list_scrolls(self):
        many = [entry(i, f"Entry {i:02}", f"user{i}", f"https://site{i}.example") for i in range(40)]
        for width, height in SIZES:
            with self.subTest(size=(width, height)):
                self.b.size(width, height)
                self.start(many)
                self.b.keys(*[Keys.ARROW_DOWN] * 39)
                self.assertEqual(self.b.selected(), [39])
                main = self.rect("main")
                last = self.rect("#results > li:last-child")
                self.assertGreater(self.b.ev("document.querySelector('main').scrollTop"), 0)
                self.assertLessEqual(last["bottom"], main["bottom"] + 0.5)
                self.assertGreaterEqual(last["top"], main["top"] - 0.5)
                self.assertEqual(self.rect("header")["top"], 0)
                self.assertEqual(self.rect("#status")["bottom"], height)
                self.assertEqual(self.b.ev("document.scrollingElement.scrollTop"), 0)
                self.b.screenshot(f"list-scrolled-{width}x{height}")
                # Back up to the first row: scrolled into view with the least movement.
                self.b.keys(*[Keys.ARROW_UP] * 39)
                self.assertEqual(self.rect("#results > li:first-child")["top"], self.rect("main")["top"])

    def test_long_texts_are_cut_on_one_line(self):
        long_name = "Een heel erg lange naam van een wachtwoord dat niet op één regel past " * 2
        self.b.size(360, 360)
        self.start([entry(1, "Kort", "jan"), entry(2, long_name, "x" * 80, "https://" + "lang" * 30)])
        # The long one sorts first.
        self.assertEqual(self.b.names()[1], "Kort")
        cut = self.b.ev("[...document.querySelectorAll('#results > li:nth-child(1) .name, #results > li:nth-child(1) .sub')]"
                        ".map(e => e.scrollWidth > e.clientWidth && getComputedStyle(e).textOverflow === 'ellipsis')")
        self.assertEqual(cut, [True, True])
        long_, short = (self.rect(f"#results > li:nth-child({i}) .copy") for i in (1, 2))
        self.assertEqual((short["width"], short["height"]), (long_["width"], long_["height"]))
        rows = [self.rect(f"#results > li:nth-child({i})")["height"] for i in (1, 2)]
        self.assertEqual(rows[0], rows[1])
        self.b.screenshot("list-long-names-360x360")

    def test_status_line_keeps_to_two_lines(self):
        long_name = "Een heel erg lange naam van een wachtwoord dat niet op één regel past " * 3
        self.b.size(360, 360)
        self.start([entry(1, long_name, "jan"), entry(2, "Ondeelbaar" * 30)])
        main_before = self.rect("main")["height"]
        self.b.js("document.getElementById('status').textContent = 'x'")
        one_line = self.rect("#status")["height"]
        line = self.b.ev("parseFloat(getComputedStyle(document.getElementById('status')).fontSize) * 1.5")
        for index in (1, 2):   # words, and one word without a break
            with self.subTest(row=index):
                self.b.rule("copy", {"ok": 30})
                self.b.click(self.b.row(index - 1).find_element("css selector", ".copy"))
                self.b.wait("document.getElementById('status').className === 'status ok'")
                status = self.rect("#status")
                self.assertLessEqual(status["height"], one_line + line)
                self.assertEqual(status["bottom"], 360)
                self.assertGreaterEqual(self.rect("main")["height"], main_before - line)
                # The whole message is still the status line's text.
                self.assertTrue(self.b.ev("document.getElementById('status').textContent.endsWith("
                                          "' s gewist als het er dan nog in staat.')"))
                self.b.screenshot(f"status-long-name-{index}-360x360")

    def test_hidden_always_wins(self):
        self.b.open(host=True)
        self.b.last_call("list", 1)
        hidden_ids = ["settings", "create", "modal", "tooltip", "empty", "key-text", "c-error", "modal-error"]
        self.assertEqual([i for i in hidden_ids if self.b.displayed(i)], [])
        self.b.js("document.getElementById('settings').hidden = false;"
                  "document.getElementById('row-path').hidden = true;")
        self.assertFalse(self.b.displayed("row-path"))
        self.assertTrue(self.b.displayed("row-agent"))

    def test_a_panel_covers_the_status_line(self):
        self.start([entry(1, "A")])
        self.b.click("open-create")
        covered = self.b.ev("(() => { const r = document.getElementById('status').getBoundingClientRect();"
                            " const hit = document.elementFromPoint(r.left + 20, r.top + r.height / 2);"
                            " return document.getElementById('create').contains(hit); })()")
        self.assertTrue(covered)

    def test_dialog_card_width(self):
        cases = [((440, 540), 360), ((360, 360), 328)]
        for (width, height), card_width in cases:
            with self.subTest(width=width):
                self.b.size(width, height)
                self.b.open(host=True)
                self.b.answer(self.b.last_call("list", 1), err="Deze sleutel is beveiligd met een wachtzin.")
                self.b.wait("!document.getElementById('modal').hidden")
                card = self.rect(".modal-card")
                self.assertEqual(card["width"], card_width)
                self.assertEqual(card["left"], (width - card_width) / 2)
                self.assertGreaterEqual(card["left"], 16)

    def test_colours(self):
        self.start([entry(1, "A"), entry(2, "B")])
        colour = "getComputedStyle(document.querySelector(arguments[0]))[arguments[1]]"
        cases = [
            ("body", "backgroundColor", "rgb(15, 15, 26)"),
            ("body", "color", "rgb(240, 240, 245)"),
            (".bar", "backgroundColor", "rgb(26, 26, 46)"),
            ("#results > li.sel", "backgroundColor", "rgb(37, 37, 66)"),
            ("#results > li:not(.sel)", "backgroundColor", "rgba(0, 0, 0, 0)"),
            ("#results .copy", "backgroundColor", "rgb(108, 99, 255)"),
            ("#results .sub", "color", "rgb(154, 154, 176)"),
            ("#q", "borderTopColor", "rgb(108, 99, 255)"),   # focused
            ("html", "colorScheme", "dark"),
        ]
        for selector, prop, value in cases:
            with self.subTest(selector=selector, prop=prop):
                self.assertEqual(self.b.ev(colour, selector, prop), value)
        for kind, value in (("ok", "rgb(76, 175, 80)"), ("err", "rgb(244, 67, 54)"), (None, "rgb(154, 154, 176)")):
            with self.subTest(status=kind):
                self.b.js("document.getElementById('status').className = arguments[0]",
                          "status " + kind if kind else "status")
                self.assertEqual(self.b.ev(colour, "#status", "color"), value)


class Screens(LookCase):
    """Every view at both sizes, for a person to look at."""

    def test_screens(self):
        for width, height in SIZES:
            size = f"{width}x{height}"
            with self.subTest(size=size):
                self.b.size(width, height)
                self.demo()
                self.b.keys(Keys.ARROW_DOWN)
                self.b.screenshot(f"list-{size}")
                self.b.type("zzz")
                self.b.screenshot(f"list-no-match-{size}")

                self.demo("#new")
                self.b.wait("!document.getElementById('create').hidden")
                self.b.click("c-save")
                self.b.screenshot(f"create-error-{size}")
                self.b.click("c-generate")
                self.b.wait("document.getElementById('c-password').value !== ''")
                self.b.screenshot(f"create-generated-{size}")

                self.demo("#settings")
                self.b.wait("!document.getElementById('settings').hidden")
                self.b.screenshot(f"settings-focus-field-{size}")
                self.b.chord(Keys.SHIFT, Keys.TAB)
                self.b.screenshot(f"settings-focus-button-{size}")
                self.b.click("show-key")
                self.b.wait("!document.getElementById('key-text').hidden")
                self.b.hover(self.b.ev("document.getElementById('s-clear').parentElement.querySelector('.tip')"))
                self.b.screenshot(f"settings-{size}")

                self.b.open(host=True)
                self.b.answer(self.b.last_call("list", 1), err="Deze sleutel is beveiligd met een wachtzin.")
                self.b.wait("!document.getElementById('modal').hidden")
                self.b.type("fout")
                self.b.keys(Keys.ENTER)
                self.b.answer(self.b.last_call("unlock", 1), err="Verkeerde wachtzin voor de sleutel.")
                self.b.wait("!document.getElementById('modal-error').hidden")
                self.b.screenshot(f"dialog-{size}")
                self.b.keys(Keys.TAB, Keys.TAB)
                self.b.screenshot(f"dialog-focus-button-{size}")
                self.no_policy_trouble()


if __name__ == "__main__":
    pagetest.main()
