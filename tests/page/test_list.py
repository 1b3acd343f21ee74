"""The list view in chromium: search and order, rows, keys, copying, the
automatic hiding, the passphrase retry and the host's events, against a
scripted host object that records every call."""

import random

from selenium.webdriver.common.keys import Keys

import pagetest
from pagetest import FIVE, PASS, SETTINGS_INFO, PageTestCase, entry

NO_PASSPHRASE = "Geen wachtzin ingevuld."

# Names whose order under the Dutch collation is known by hand: base letters
# first, then accents, then case (lower first); digits one by one.
COLLATION = [
    entry(1, "Zeta"), entry(2, "item2"), entry(3, "Été"), entry(4, "alpha"),
    entry(5, "item10"), entry(6, "Alpha"), entry(7, "ete"), entry(8, "abd"),
    entry(9, "ábc"), entry(10, "beta"), entry(11, "alpha"),
]
COLLATED_IDS = [9, 8, 4, 11, 6, 10, 7, 3, 5, 2, 1]

# For "ba": two names begin with it; three others match inside the name, the
# URL or the user name, and two of those sort before "Bank" by name.
SEARCH = [
    entry(1, "Cloud", username="baas@example.nl"),
    entry(2, "bankpas"),
    entry(3, "Abacus"),
    entry(4, "Aardbei", url="https://BAKKER.example"),
    entry(5, "Bank", username="jan"),
    entry(6, "Dropbox", username="jan", url="https://dropbox.com"),
    entry(7, "ΟΔΟΣ"),
    entry(8, "ÉCOLE", url="https://ecole.example.fr"),
]


class ListCase(PageTestCase):
    def start(self, entries=None, clock="real", list_error=None, timeout=10):
        """Opens the page on the host double and answers its first list."""
        self.b.open(host=True, clock=clock)
        first = self.b.last_call("list", 1)
        self.assertEqual(first["args"], {"force": False})
        if list_error is not None:
            self.b.answer(first, err=list_error)
        elif entries is not None:
            self.b.answer(first, ok=entries)
            self.b.wait(f"document.getElementById('status').textContent === '{len(entries)} wachtwoorden beschikbaar'",
                        timeout)

    def search(self, text):
        """Types text over whatever the search field holds."""
        self.b.js("document.getElementById('q').focus(); document.getElementById('q').select();")
        self.b.keys(text or Keys.BACKSPACE)
        self.b.settle()

    def refresh(self):
        """Clicks refresh and gives the focus back to the search field, where
        Enter means copy and not a second refresh."""
        self.b.click("refresh")
        self.b.js("document.getElementById('q').focus()")


class SearchAndOrder(ListCase):
    def test_empty_search_orders_every_entry_by_dutch_collation(self):
        self.start(COLLATION)
        expected = [next(e["name"] for e in COLLATION if e["id"] == i) for i in COLLATED_IDS]
        for text in ("", "   "):
            with self.subTest(search=repr(text)):
                self.search(text)
                self.assertEqual(self.b.names(), expected)
        # The two entries called "alpha" keep their list order.
        self.assertEqual(self.b.ev("[...document.querySelectorAll('#results .name')]"
                                   ".filter(n => n.textContent === 'alpha').length"), 2)
        # Searching is the page's own work: no command per keystroke.
        self.assertEqual(self.b.ev("window.__double.calls.length"), 1)

    def test_search_matches_fields_and_puts_name_prefixes_first(self):
        self.start(SEARCH)
        cases = [
            ("ba", ["Bank", "bankpas", "Aardbei", "Abacus", "Cloud"]),
            ("  BA ", ["Bank", "bankpas", "Aardbei", "Abacus", "Cloud"]),
            ("jan", ["Bank", "Dropbox"]),
            ("DROPBOX.COM", ["Dropbox"]),
            ("οδος", ["ΟΔΟΣ"]),          # full lower-casing gives the final sigma
            ("école", ["ÉCOLE"]),
            ("ecole", ["ÉCOLE"]),        # by its URL only
            ("zzz", []),
        ]
        for text, names in cases:
            with self.subTest(search=text):
                self.search(text)
                self.assertEqual(self.b.names(), names)

    def test_sub_line_joins_user_name_and_url(self):
        entries = [
            entry(1, "a-both", "jan", "https://a.example"),
            entry(2, "b-user", "jan"),
            entry(3, "c-url", url="https://c.example"),
            entry(4, "d-none"),
            {"id": 5, "name": "e-missing"},
            {"id": 6, "name": "f-null", "username": None, "url": "https://f.example"},
        ]
        self.start(entries)
        self.assertEqual([r[1] for r in self.b.rows()],
                         ["jan · https://a.example", "jan", "https://c.example", "", "", "https://f.example"])
        self.assertEqual(self.b.ev("[...document.querySelectorAll('#results > li')].map(li =>"
                                   " li.getAttribute('role') + '|' + li.querySelector('.copy').textContent + '|'"
                                   " + li.querySelector('.copy').dataset.tip)")[0],
                         "option|Kopieer|Wachtwoord naar het klembord (Enter)")

    def test_back_end_text_is_shown_as_text(self):
        hostile = "<img src=x onerror=\"window.__pwned=1\">"
        self.start([entry(1, hostile, username="<b>u</b>", url="javascript:alert(1)")])
        self.assertEqual(self.b.rows(), [(hostile, "<b>u</b> · javascript:alert(1)", True)])
        self.b.rule("copy", {"err": "<i>kapot</i>"})
        self.b.keys(Keys.ENTER)
        self.b.wait("document.getElementById('status').className === 'status err'")
        self.assertEqual(self.b.status(), ["<i>kapot</i>", "status err"])
        self.assertEqual(self.b.ev("document.querySelectorAll('img:not(.logo), b, i:not(.tip)').length"), 0)
        self.assertIsNone(self.b.ev("window.__pwned"))


class EmptyTextsAndCounts(ListCase):
    def empty_state(self):
        return self.b.ev("[document.getElementById('empty').hidden, document.getElementById('empty').textContent]")

    def test_empty_list_and_no_match(self):
        self.start([])
        self.assertEqual(self.empty_state(), [False, "Nog geen wachtwoorden zichtbaar voor deze sleutel."])
        self.assertEqual(self.b.status(), ["0 wachtwoorden beschikbaar", "status"])

        self.start([entry(1, "Enige")])
        self.assertEqual(self.b.status(), ["1 wachtwoorden beschikbaar", "status"])
        self.assertEqual(self.empty_state()[0], True)
        self.search("niets")
        self.assertEqual(self.empty_state(), [False, "Niets gevonden."])
        # The count is of all entries, not of the matches.
        self.assertEqual(self.b.status()[0], "1 wachtwoorden beschikbaar")

    def test_status_while_fetching(self):
        self.b.open(host=True)
        self.b.last_call("list", 1)
        self.assertEqual(self.b.status(), ["Ophalen…", "status"])
        self.assertEqual(self.b.focused(), "q")

    def test_failed_list_keeps_what_was_shown(self):
        self.start(list_error="Kan de server niet bereiken.")
        self.b.wait("document.getElementById('status').className === 'status err'")
        self.assertEqual(self.b.status(), ["Kan de server niet bereiken.", "status err"])
        self.assertEqual(self.empty_state(), [True, ""])
        self.assertEqual(self.b.rows(), [])

        self.b.click("refresh")
        call = self.b.last_call("list", 2)
        self.assertEqual(call["args"], {"force": True})
        self.b.answer(call, ok=FIVE)
        self.b.wait("document.querySelectorAll('#results > li').length === 5")
        self.b.keys(Keys.ARROW_DOWN)
        self.b.click("refresh")
        self.b.answer(self.b.last_call("list", 3), err="Time-out")
        self.b.wait("document.getElementById('status').textContent === 'Time-out'")
        self.assertEqual(len(self.b.rows()), 5)
        self.assertEqual(self.b.selected(), [1])

    def test_other_fields_of_a_record_change_nothing(self):
        self.start([{"id": 1, "name": "X", "username": "u", "url": "", "updated_at": "2024", "extra": 1}])
        self.assertEqual(self.b.rows(), [("X", "u", True)])


class Keyboard(ListCase):
    def test_arrows_stop_at_the_ends(self):
        self.start(FIVE)
        steps = [
            (Keys.ARROW_UP, 0), (Keys.ARROW_DOWN, 1), (Keys.ARROW_DOWN, 2), (Keys.ARROW_DOWN, 3),
            (Keys.ARROW_DOWN, 4), (Keys.ARROW_DOWN, 4), (Keys.ARROW_UP, 3),
        ]
        for key, index in steps:
            self.b.keys(key)
            self.assertEqual(self.b.selected(), [index])
        # The caret in the search field does not move with the arrows.
        self.search("Entry")
        self.b.js("document.getElementById('q').setSelectionRange(2, 2)")
        self.b.keys(Keys.ARROW_DOWN, Keys.ARROW_UP, Keys.ARROW_DOWN)
        self.assertEqual(self.b.ev("document.getElementById('q').selectionStart"), 2)
        self.assertEqual(self.b.selected(), [1])

    def test_empty_view_keys_do_nothing(self):
        self.start([])
        for key in (Keys.ARROW_DOWN, Keys.ARROW_UP, Keys.ENTER):
            self.b.keys(key)
        self.assertEqual(self.b.ev("window.__double.calls.map(c => c.cmd)"), ["list"])
        self.start(FIVE)
        self.search("geen treffer")
        self.b.keys(Keys.ARROW_DOWN, Keys.ENTER)
        self.assertEqual(self.b.calls("copy"), [])
        self.search("")
        self.assertEqual(self.b.selected(), [0])

    def test_enter_copies_the_selected_entry(self):
        self.start(FIVE)
        self.b.keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN)
        self.b.keys(Keys.ENTER)
        call = self.b.last_call("copy", 1)
        self.assertEqual(call["args"], {"id": 3})
        self.assertEqual(self.b.status(), ["Ophalen van Entry 3…", "status"])
        self.b.answer(call, ok=45)
        self.b.wait("document.getElementById('status').className === 'status ok'")
        self.assertEqual(self.b.status()[0],
                         "Gekopieerd: Entry 3. Klembord wordt over 45 s gewist als het er dan nog in staat.")

    def test_typing_selects_the_first_row_again(self):
        self.start(FIVE)
        self.b.keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN, Keys.ARROW_DOWN)
        self.assertEqual(self.b.selected(), [3])
        self.b.type("e")
        self.assertEqual(self.b.selected(), [0])
        self.b.keys(Keys.ARROW_DOWN)
        self.b.keys(Keys.BACKSPACE)
        self.assertEqual(self.b.selected(), [0])

    def test_escape_empties_the_search_then_hides(self):
        self.start(FIVE)
        self.search("Entry")
        self.b.keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN)
        self.b.keys(Keys.ESCAPE)
        self.assertEqual(self.b.ev("document.getElementById('q').value"), "")
        self.assertEqual(self.b.selected(), [2])   # kept, not reset
        self.assertEqual(self.b.calls("hide"), [])
        self.b.keys(Keys.ESCAPE)
        self.assertEqual(self.b.last_call("hide", 1)["args"], None)

        # Blanks count as text; a selection beyond a shorter list comes back in range.
        self.search("   ")
        self.b.keys(Keys.ESCAPE)
        self.assertEqual(self.b.ev("document.getElementById('q').value"), "")
        self.assertEqual(len(self.b.calls("hide")), 1)


class Pointer(ListCase):
    def test_click_selects_and_double_click_copies_once(self):
        self.start(FIVE)
        self.b.click(self.b.row(2))
        self.assertEqual(self.b.selected(), [2])
        self.b.double_click(self.b.driver.find_elements("css selector", "#results .name")[3])
        self.b.last_call("copy", 1)
        self.b.settle()
        self.assertEqual([c["args"] for c in self.b.calls("copy")], [{"id": 4}])
        self.assertEqual(self.b.selected(), [3])

    def test_copy_button_copies_without_selecting(self):
        self.start(FIVE)
        self.b.click(self.b.row(4).find_element("css selector", ".copy"))
        self.assertEqual(self.b.last_call("copy", 1)["args"], {"id": 5})
        self.assertEqual(self.b.selected(), [0])
        self.b.double_click(self.b.row(1).find_element("css selector", ".copy"))
        self.b.last_call("copy", 3)
        self.b.settle()
        self.assertEqual([c["args"]["id"] for c in self.b.calls("copy")], [5, 2, 2])
        self.assertEqual(self.b.selected(), [0])

    def test_refresh_fetches_with_force(self):
        self.start(FIVE)
        self.b.click("refresh")
        self.assertEqual(self.b.last_call("list", 2)["args"], {"force": True})
        self.assertEqual(self.b.status(), ["Ophalen…", "status"])


class AutomaticHiding(ListCase):
    def copied(self):
        """Starts the page with a fake clock and copies the first entry."""
        self.start(FIVE, clock="fake")
        self.b.rule("copy", {"ok": 30})
        self.b.keys(Keys.ENTER)
        self.b.wait("window.__clock.pending().length === 1", what="the hiding timer")
        self.assertEqual(self.b.ev("window.__clock.pending()"), [3000])

    def test_hides_after_a_copy(self):
        self.copied()
        self.assertEqual(self.b.calls("hide"), [])
        self.b.ev("window.__clock.fire()")
        self.assertEqual(self.b.last_call("hide", 1)["args"], None)
        # The page stays as it was.
        self.assertEqual(self.b.selected(), [0])
        self.assertEqual(self.b.status()[1], "status ok")

    def test_what_cancels_the_hiding(self):
        actions = {
            "a key": lambda: self.b.keys(Keys.SHIFT),
            "a mouse press": lambda: self.b.click("status"),
            "tavro-open": lambda: self.b.fire("tavro-open"),
            "tavro-settings": lambda: self.b.fire("tavro-settings"),
            "opening the create panel": lambda: self.b.js("document.getElementById('open-create').click()"),
        }
        for what, action in actions.items():
            with self.subTest(what):
                self.copied()
                action()
                self.b.settle()
                self.assertEqual(self.b.ev("window.__clock.pending()"), [])

    def test_what_does_not_cancel_the_hiding(self):
        self.copied()
        # Pointer movement with its tooltip.
        self.b.hover(self.b.el("refresh"))
        self.b.hover(self.b.row(3))
        # A list arriving.
        self.b.js("document.getElementById('refresh').click()")   # a click without a mouse press
        self.b.answer(self.b.last_call("list", 2), ok=FIVE)
        self.b.settle()
        self.assertEqual(self.b.ev("window.__clock.pending()"), [3000])

    def test_a_further_copy_starts_anew_and_a_failed_one_not_at_all(self):
        self.copied()
        self.b.js("document.querySelectorAll('#results .copy')[1].click()")
        self.b.last_call("copy", 2)
        self.b.settle()
        self.assertEqual(self.b.ev("window.__clock.pending()"), [3000])   # still one

        self.start(FIVE, clock="fake")
        self.b.rule("copy", {"err": "Niet gevonden"})
        self.b.keys(Keys.ENTER)
        self.b.wait("document.getElementById('status').textContent === 'Niet gevonden'")
        self.assertEqual(self.b.status()[1], "status err")
        self.assertEqual(self.b.ev("window.__clock.pending()"), [])

    def test_the_wait_is_three_seconds_on_the_real_clock(self):
        self.start(FIVE)
        self.b.rule("copy", {"ok": 30})
        self.b.keys(Keys.ENTER)
        hide = self.b.last_call("hide", 1, timeout=15)
        copy = self.b.last_call("copy", 1)
        self.assertGreaterEqual(hide["at"] - copy["at"], 3000)


class PassphraseRetry(ListCase):
    def dialog_open(self):
        return not self.b.hidden("modal")

    def test_accepted_passphrase_repeats_the_call_once(self):
        self.start(list_error=PASS)
        self.b.wait("!document.getElementById('modal').hidden", what="the dialog")
        self.assertEqual(self.b.focused(), "modal-input")
        self.assertTrue(self.b.hidden("modal-error"))
        self.b.type("geheim wachtwoord")
        self.b.keys(Keys.ENTER)
        unlock = self.b.last_call("unlock", 1)
        self.assertEqual(unlock["args"], {"passphrase": "geheim wachtwoord"})
        self.b.answer(unlock, ok=None)
        retry = self.b.last_call("list", 2)
        self.assertEqual(retry["args"], {"force": False})
        self.assertFalse(self.dialog_open())
        self.assertEqual(self.b.ev("document.getElementById('modal-input').value"), "")
        self.b.answer(retry, ok=FIVE)
        self.b.wait("document.querySelectorAll('#results > li').length === 5")
        self.assertEqual(self.b.focused(), "q")

    def test_after_a_refusal_the_next_try_replaces_the_refused_text(self):
        for confirm in ("click", "enter"):
            with self.subTest(confirm=confirm):
                self.start(list_error=PASS)
                self.b.wait("!document.getElementById('modal').hidden")
                self.b.type("fout")
                if confirm == "click":
                    self.b.click("modal-ok")
                else:
                    self.b.keys(Keys.ENTER)
                self.b.answer(self.b.last_call("unlock", 1), err="Verkeerde wachtzin voor de sleutel.")
                self.b.wait("!document.getElementById('modal-error').hidden")
                self.assertEqual(self.b.focused(), "modal-input")
                self.b.type("goed")
                self.b.keys(Keys.ENTER)
                self.assertEqual(self.b.last_call("unlock", 2)["args"], {"passphrase": "goed"})

    def test_refused_passphrase_keeps_the_dialog_open(self):
        self.start(list_error=PASS)
        self.b.wait("!document.getElementById('modal').hidden")
        self.b.type("fout")
        self.b.click("modal-ok")
        self.b.answer(self.b.last_call("unlock", 1), err="Verkeerde wachtzin voor de sleutel.")
        self.b.wait("!document.getElementById('modal-error').hidden")
        self.assertEqual(self.b.text("modal-error"), "Verkeerde wachtzin voor de sleutel.")
        self.assertTrue(self.dialog_open())
        self.assertEqual(self.b.ev("document.getElementById('modal-input').value"), "fout")
        self.assertEqual(len(self.b.calls("list")), 1)
        # A second try with the right text.
        self.b.el("modal-input").clear()
        self.b.el("modal-input").send_keys("goed")
        self.b.keys(Keys.ENTER)
        unlock = self.b.last_call("unlock", 2)
        self.assertEqual(unlock["args"], {"passphrase": "goed"})
        self.b.answer(unlock, ok=None)
        self.b.answer(self.b.last_call("list", 2), ok=FIVE)
        self.b.wait("document.querySelectorAll('#results > li').length === 5")

    def test_cancelled_dialog_fails_the_call(self):
        for how in ("escape", "button"):
            with self.subTest(how):
                self.start(list_error=PASS)
                self.b.wait("!document.getElementById('modal').hidden")
                self.b.type("half")
                if how == "escape":
                    self.b.keys(Keys.ESCAPE)
                else:
                    self.b.click("modal-cancel")
                self.b.wait("document.getElementById('status').className === 'status err'")
                self.assertEqual(self.b.status(), [NO_PASSPHRASE, "status err"])
                self.assertFalse(self.dialog_open())
                self.assertEqual(self.b.calls("unlock"), [])
                self.assertEqual(len(self.b.calls("list")), 1)
                self.assertEqual(self.b.calls("hide"), [])

    def test_a_second_refusal_is_passed_on(self):
        self.start(list_error=PASS)
        self.b.wait("!document.getElementById('modal').hidden")
        self.b.type("x")
        self.b.keys(Keys.ENTER)
        self.b.answer(self.b.last_call("unlock", 1), ok=None)
        self.b.answer(self.b.last_call("list", 2), err=PASS)
        self.b.wait("document.getElementById('status').className === 'status err'")
        self.assertEqual(self.b.status(), [PASS, "status err"])
        self.assertFalse(self.dialog_open())

    def test_two_waiting_calls_share_the_dialog(self):
        self.start(FIVE)
        self.refresh()
        lst = self.b.last_call("list", 2)
        self.b.keys(Keys.ENTER)
        cpy = self.b.last_call("copy", 1)
        self.b.answer(lst, err=PASS)
        self.b.wait("!document.getElementById('modal').hidden")
        self.b.type("eerste")
        self.b.answer(cpy, err=PASS)
        self.b.wait("document.getElementById('modal-input').value === ''", what="the field emptied again")
        self.b.el("modal-input").send_keys("samen")
        self.b.keys(Keys.ENTER)
        self.b.last_call("unlock", 2)
        self.assertEqual([c["args"] for c in self.b.calls("unlock")],
                         [{"passphrase": "samen"}, {"passphrase": "samen"}])
        for call in self.b.calls("unlock"):
            self.b.answer(call, ok=None)
        self.b.answer(self.b.last_call("list", 3), ok=FIVE)
        self.b.answer(self.b.last_call("copy", 2), ok=30)
        self.b.wait("document.getElementById('status').className === 'status ok'")
        self.assertFalse(self.dialog_open())

        # A cancel answers both.
        self.refresh()
        lst = self.b.last_call("list", 4)
        self.b.keys(Keys.ENTER)
        cpy = self.b.last_call("copy", 3)
        self.b.answer(lst, err=PASS)
        self.b.answer(cpy, err=PASS)
        self.b.wait("!document.getElementById('modal').hidden")
        self.b.settle()
        self.b.keys(Keys.ESCAPE)
        self.b.wait("document.getElementById('status').className === 'status err'")
        self.assertEqual(self.b.status()[0], NO_PASSPHRASE)
        self.b.settle()
        self.assertEqual(len(self.b.calls("list")), 4)
        self.assertEqual(len(self.b.calls("copy")), 3)

    def test_keys_in_the_dialog_stay_in_the_dialog(self):
        self.start(FIVE, clock="fake")
        self.search("Entry")
        self.b.keys(Keys.ARROW_DOWN)
        self.b.rule("copy", [{"err": PASS}])
        self.refresh()
        self.b.answer(self.b.last_call("list", 2), err=PASS)
        self.b.wait("!document.getElementById('modal').hidden")
        self.b.keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN)
        self.assertEqual(self.b.selected(), [1])
        self.b.keys(Keys.ESCAPE)
        self.b.wait("document.getElementById('modal').hidden")
        self.assertEqual(self.b.ev("document.getElementById('q').value"), "Entry")
        self.assertEqual(self.b.calls("hide"), [])
        self.assertEqual(self.b.calls("copy"), [])

        # With the focus elsewhere in the dialog, keys do nothing at all.
        self.refresh()
        self.b.answer(self.b.last_call("list", 3), err=PASS)
        self.b.wait("!document.getElementById('modal').hidden")
        self.b.js("document.getElementById('modal-cancel').focus()")
        self.b.keys(Keys.ESCAPE)
        self.b.keys(Keys.ARROW_DOWN)
        self.assertTrue(self.dialog_open())
        self.assertEqual(self.b.selected(), [1])
        self.b.click("modal-cancel")
        self.b.wait("document.getElementById('modal').hidden")


def long_list(count=1000, seed=3):
    """Entries named "Entry 0000" upwards in a shuffled order; every third has no sub-line."""
    ids = list(range(count))
    random.Random(seed).shuffle(ids)
    return [entry(i + 1, f"Entry {i:04}", *(("", "") if i % 3 == 0 else (f"user{i}", f"https://s{i}.example")))
            for i in ids]


class LongList(ListCase):
    """A list far longer than the window: every row must still be reachable, in
    order, by scrolling, arrows and clicks."""

    VISIBLE = ("(() => { const m = document.querySelector('main').getBoundingClientRect();"
               " return [...document.querySelectorAll('#results > li')].filter(li => {"
               " const r = li.getBoundingClientRect(); return r.bottom > m.top + 1 && r.top < m.bottom - 1; })"
               ".map(li => li.querySelector('.name').textContent); })()")

    def scroll_to(self, top):
        """Scrolls the list and waits until the page has handled the scroll event."""
        self.b.driver.execute_async_script(
            "const done = arguments[1]; const main = document.querySelector('main');"
            "main.addEventListener('scroll', () => requestAnimationFrame(() => setTimeout(done, 0)), { once: true });"
            "main.scrollTop = arguments[0];", top)

    def test_scrolling_shows_every_row_in_order(self):
        entries = long_list()
        self.start(entries)
        heights = self.b.ev("(() => { const h = {}; for (const li of document.querySelectorAll('#results > li'))"
                            " h[li.querySelector('.sub').textContent === '' ? 'bare' : 'full'] ="
                            " li.getBoundingClientRect().height; return h; })()")
        bare = sum(1 for e in entries if e["username"] == "")
        expected_height = 12 + bare * heights["bare"] + (len(entries) - bare) * heights["full"]
        self.assertAlmostEqual(self.b.ev("document.querySelector('main').scrollHeight"), expected_height, delta=1.5)

        # Scroll down a view at a time, as far as it goes, and note the rows
        # in sight after each scroll event has been handled.
        seen = self.b.driver.execute_async_script("""
            const done = arguments[0];
            const main = document.querySelector('main');
            const seen = [];
            const note = () => {
              const m = main.getBoundingClientRect();
              for (const li of document.querySelectorAll('#results > li')) {
                const r = li.getBoundingClientRect();
                const name = li.querySelector('.name').textContent;
                if (r.bottom > m.top + 1 && r.top < m.bottom - 1 && !seen.includes(name)) seen.push(name);
              }
            };
            const step = () => {
              note();
              if (main.scrollTop + main.clientHeight >= main.scrollHeight - 1) return done(seen);
              main.addEventListener('scroll', () => requestAnimationFrame(() => setTimeout(step, 0)), { once: true });
              main.scrollTop += main.clientHeight - 20;
            };
            step();
        """)
        self.assertEqual(seen, [f"Entry {i:04}" for i in range(len(entries))])
        self.scroll_to(expected_height / 2)
        self.b.screenshot("list-1000-middle-440x540")

    def test_arrows_clicks_and_search_across_the_list(self):
        entries = long_list()
        by_name = {e["name"]: e["id"] for e in entries}
        self.start(entries)
        self.b.keys(*[Keys.ARROW_DOWN] * 40)
        sel = self.b.ev("[...document.querySelectorAll('#results > li.sel')].map(li => li.querySelector('.name').textContent)")
        self.assertEqual(sel, ["Entry 0040"])
        self.assertIn("Entry 0040", self.b.ev(self.VISIBLE))

        self.scroll_to(10 ** 7)
        visible = self.b.ev(self.VISIBLE)
        self.assertEqual(visible[-1], "Entry 0999")
        self.b.click(self.b.driver.find_elements("css selector", "#results > li")[-1])
        self.b.keys(Keys.ENTER)
        self.assertEqual(self.b.last_call("copy", 1)["args"], {"id": by_name["Entry 0999"]})
        self.b.keys(Keys.ARROW_UP, Keys.ARROW_UP)
        self.b.keys(Keys.ENTER)
        self.assertEqual(self.b.last_call("copy", 2)["args"], {"id": by_name["Entry 0997"]})

        # A search down to a few rows puts each of them in the list.
        self.search("entry 00")
        self.assertEqual(self.b.names(), [f"Entry {i:04}" for i in range(100)])
        self.b.keys(*[Keys.ARROW_DOWN] * 99)
        self.b.keys(Keys.ESCAPE)
        # Back to the whole list, the index kept and its row in view.
        self.assertEqual(self.b.ev("[...document.querySelectorAll('#results > li.sel')].map(li => li.querySelector('.name').textContent)"),
                         ["Entry 0099"])
        self.assertIn("Entry 0099", self.b.ev(self.VISIBLE))


AWKWARD = ["IJsbaan", "ijzer", "Ijmuiden", "  spatie", "spatie", "Zoë", "zoe", "Zoe", "Été", "ete", "été",
           "item10", "item2", "Item2", "ÅS", "as", "Æble", "aeble", "ß", "ss", "Ñu", "nu", "", "0", "10", "9",
           "école", "Ecole", "Œuvre", "oeuvre", "ǅemal", "dzemal", "İstanbul", "istanbul"]


class BigLists(ListCase):
    """A list too big to order in one go is ordered in slices; the order must
    be exactly the one a single stable sort under the collation gives."""

    def test_order_equals_one_stable_sort(self):
        big = self.awkward(30000, 11, suffixes=["", "", " a", "B", "é", "1", "IJ"], sub_lines=False)
        self.start(big, timeout=60)
        self.assertTrue(self.b.ev(self.ONE_SORT))
        # And the rows on screen start with the first of them.
        first = self.b.ev("(() => { const c = new Intl.Collator('nl');"
                          " return [...entries].sort((a, b) => c.compare(a.name, b.name))[0].name; })()")
        self.assertEqual(self.b.names()[0], first)

    def test_a_newer_list_replaces_one_being_prepared(self):
        big = long_list(60000)
        self.b.open(host=True)
        first = self.b.last_call("list", 1)
        self.b.click("refresh")
        second = self.b.last_call("list", 2)
        # Both answered in one go: the big one starts its slices, the small one takes over.
        self.b.js("window.__double.answer(arguments[0], {ok: arguments[1]});"
                  "window.__double.answer(arguments[2], {ok: arguments[3]});",
                  first["id"], big, second["id"], FIVE)
        self.b.wait("document.getElementById('status').textContent === '5 wachtwoorden beschikbaar'", 60)
        self.b.driver.execute_async_script("const done = arguments[0]; setTimeout(done, 1500);")
        self.assertEqual(self.b.status(), ["5 wachtwoorden beschikbaar", "status"])
        self.assertEqual(self.b.names(), [e["name"] for e in FIVE])


    # The same order, worked out on its own in the page.
    ONE_SORT = ("(() => { const c = new Intl.Collator('nl');"
                " const want = [...entries].sort((a, b) => c.compare(a.name, b.name)).map(e => e.id);"
                " const got = shown.map(e => e.id);"
                " return got.length === want.length && got.every((id, i) => id === want[i]); })()")

    @staticmethod
    def awkward(count, seed, suffixes=("", " a", "B", "é"), sub_lines=True):
        """count entries named from AWKWARD, the same for the same seed; with
        sub_lines, some with a user name or a URL."""
        rnd = random.Random(seed)
        out = []
        for i in range(count):
            name = rnd.choice(AWKWARD) + rnd.choice(suffixes)
            if sub_lines:
                out.append(entry(i + 1, name, username=rnd.choice(["", "jan"]),
                                 url=rnd.choice(["", "https://x.example"])))
            else:
                out.append(entry(i + 1, name))
        return out

    def test_an_equal_list_is_shown_with_its_own_records_in_the_same_order(self):
        big = self.awkward(8000, 3)
        self.start(big, timeout=60)
        before = self.b.ev("shown.map(e => e.id)")
        self.b.js("window.__old = entries;")
        self.b.click("refresh")
        self.b.answer(self.b.last_call("list", 2), ok=big)
        self.b.wait("entries !== window.__old && document.getElementById('status').textContent"
                    " === '8000 wachtwoorden beschikbaar'", 60)
        self.assertEqual(self.b.ev("shown.map(e => e.id)"), before)
        # Every record shown and prepared is one of the new list's.
        self.assertTrue(self.b.ev("(() => { const mine = new Set(entries);"
                                  " return shown.every(e => mine.has(e)) && byRank.every(p => mine.has(p.e)); })()"))

    def test_a_list_changed_in_one_entry_is_prepared_anew(self):
        big = self.awkward(8000, 4)
        self.start(big, timeout=60)
        changed = [dict(e) for e in big]
        changed[1234]["name"] = "  aaa vooraan"
        changed[5678]["username"] = "uniekegebruiker"
        self.b.click("refresh")
        self.b.answer(self.b.last_call("list", 2), ok=changed)
        self.b.wait("entries[1234].name === '  aaa vooraan'", 60)
        self.assertTrue(self.b.ev(self.ONE_SORT))
        self.search("aaa vooraan")
        self.assertEqual(self.b.ev("shown.map(e => e.id)"), [1235])
        self.search("uniekegebruiker")
        self.assertEqual(self.b.ev("shown.map(e => e.id)"), [5679])

    def test_a_list_fetched_again_with_new_names_and_another_order_is_one_stable_sort(self):
        rnd = random.Random(6)
        # Names that are one text written two ways (composed and decomposed)
        # are equal to the collator: their entries keep their list order.
        variants = ["Café", "Cafe\u0301", "café", "Ǆ", "DŽ", "Å", "A\u030a"]
        big = self.awkward(8000, 6)
        self.start(big, timeout=60)
        again = [dict(e) for e in big if rnd.random() < 0.9]
        rnd.shuffle(again)
        again += [entry(9000 + i, rnd.choice(variants) + rnd.choice(["", " x", "é"])) for i in range(400)]
        rnd.shuffle(again)
        self.b.click("refresh")
        self.b.answer(self.b.last_call("list", 2), ok=again)
        self.b.wait(f"entries.length === {len(again)} && document.getElementById('status').textContent"
                    f" === '{len(again)} wachtwoorden beschikbaar'", 60)
        self.assertTrue(self.b.ev(self.ONE_SORT))
        # And once more, from that list's own ranks.
        third = again[::-1]
        self.b.click("refresh")
        self.b.answer(self.b.last_call("list", 3), ok=third)
        self.b.wait(f"entries[0].id === {third[0]['id']}", 60)
        self.assertTrue(self.b.ev(self.ONE_SORT))

    def test_a_newer_list_replaces_an_equal_one_being_taken(self):
        big = self.awkward(20000, 5)
        self.start(big, timeout=60)
        self.b.click("refresh")
        second = self.b.last_call("list", 2)
        self.b.click("refresh")
        third = self.b.last_call("list", 3)
        self.b.js("window.__double.answer(arguments[0], {ok: arguments[1]});"
                  "window.__double.answer(arguments[2], {ok: arguments[3]});",
                  second["id"], big, third["id"], FIVE)
        self.b.wait("document.getElementById('status').textContent === '5 wachtwoorden beschikbaar'", 60)
        # The list taken over stops at its next slice, a task away at most.
        self.b.driver.execute_async_script(
            "const done = arguments[0];"
            "const hop = () => new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = r;"
            " c.port2.postMessage(0); });"
            "latestShow.then(hop).then(hop).then(hop).then(() => done());")
        self.assertEqual(self.b.status(), ["5 wachtwoorden beschikbaar", "status"])
        self.assertEqual(self.b.names(), [e["name"] for e in FIVE])


class HostEvents(ListCase):
    def test_subscribes_to_the_three_events(self):
        self.start(FIVE)
        self.assertEqual(self.b.ev("window.__double.listened()"), ["tavro-new", "tavro-open", "tavro-settings"])

    def test_open_shows_the_list_with_the_search_selected(self):
        self.start(FIVE)
        self.search("Entry")
        self.b.js("document.getElementById('open-settings').focus()")
        self.b.rule("get_settings", {"ok": SETTINGS_INFO})
        self.b.fire("tavro-settings")
        self.b.wait("!document.getElementById('settings').hidden")
        self.b.fire("tavro-open")
        self.assertTrue(self.b.hidden("settings"))
        self.assertTrue(self.b.hidden("create"))
        self.assertEqual(self.b.focused(), "q")
        self.assertEqual(self.b.ev("[document.getElementById('q').selectionStart, document.getElementById('q').selectionEnd]"),
                         [0, 5])
        self.assertEqual(self.b.last_call("list", 2)["args"], {"force": False})

    def test_new_fetches_and_opens_the_create_panel(self):
        self.start(FIVE)
        self.search("  Nieuwe site ")
        self.b.fire("tavro-new")
        self.assertEqual(self.b.last_call("list", 2)["args"], {"force": False})
        self.assertFalse(self.b.hidden("create"))
        self.assertEqual(self.b.ev("document.getElementById('c-name').value"), "Nieuwe site")

    def test_settings_hides_the_create_panel(self):
        self.start(FIVE)
        self.b.fire("tavro-new")
        self.b.el("c-password").send_keys("s3cret")
        self.b.fire("tavro-settings")
        self.assertTrue(self.b.hidden("create"))
        # The password does not stay behind in the hidden panel.
        self.assertEqual(self.b.ev("document.getElementById('c-password').value"), "")
        self.assertEqual(self.b.last_call("get_settings", 1)["args"], None)

    def test_the_address_is_not_consulted_inside_the_host(self):
        self.b.open(host=True, hash_="#settings")
        self.b.last_call("list", 1)
        self.b.settle()
        self.assertEqual([c["cmd"] for c in self.b.calls()], ["list"])
        self.assertTrue(self.b.hidden("settings"))


if __name__ == "__main__":
    pagetest.main()
