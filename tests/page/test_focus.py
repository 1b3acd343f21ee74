"""Where the keyboard goes, in chromium against the scripted host: one key
press does one thing, an open panel or dialog keeps the keyboard to itself
and gives it back to the search field when it closes, a pending save or
unlock takes no second Enter, and nothing claims an empty list before one
has arrived."""

from selenium.webdriver.common.keys import Keys

import pagetest
from pagetest import FIVE, PASS, SETTINGS_INFO, PageTestCase, entry


class FocusCase(PageTestCase):
    def open_settings(self, how="click"):
        self.b.rule("get_settings", {"ok": SETTINGS_INFO})
        if how == "click":
            self.b.click("open-settings")
        else:
            self.b.fire("tavro-settings")
        self.b.wait("!document.getElementById('settings').hidden")

    def layer_of_focus(self):
        """The id of the panel or dialog that holds the focus, or the focused element's id."""
        return self.b.ev("(() => { const a = document.activeElement;"
                         " const layer = a && a.closest('#settings, #create, #modal');"
                         " return layer ? layer.id : (a && (a.id || a.tagName)); })()")

    def tab_round(self, count, shift=False):
        """The layer holding the focus after each of count Tab presses."""
        seen = []
        for _ in range(count):
            if shift:
                self.b.chord(Keys.SHIFT, Keys.TAB)
            else:
                self.b.keys(Keys.TAB)
            seen.append(self.layer_of_focus())
        return seen

    def cmds(self):
        return [c["cmd"] for c in self.b.calls()]


class OneKeyOneAction(FocusCase):
    def test_enter_and_space_on_a_button_only_press_it(self):
        cases = [
            # (what gets the focus, key, the calls that follow: command and arguments)
            ("a row's copy button, clicked", Keys.ENTER, [("copy", {"id": 4})]),
            ("a row's copy button, clicked", Keys.SPACE, [("copy", {"id": 4})]),
            ("refresh", Keys.ENTER, [("list", {"force": True})]),
            ("refresh", Keys.SPACE, [("list", {"force": True})]),
        ]
        for target, key, expected in cases:
            with self.subTest(target=target, key=repr(key)):
                self.start()
                self.b.rule("copy", {"ok": 30})
                if target == "refresh":
                    self.b.js("document.getElementById('refresh').focus()")
                else:
                    # The selection stays on the first row; the click leaves the focus on the button.
                    self.b.click(self.b.row(3).find_element("css selector", ".copy"))
                    self.b.last_call("copy", 1)
                before = len(self.b.calls())
                self.b.keys(key)
                self.b.settle()
                self.b.settle()
                after = [(c["cmd"], c["args"]) for c in self.b.calls()[before:]]
                self.assertEqual(after, expected)
                self.assertEqual(self.b.selected(), [0])


class KeysStayInTheOpenLayer(FocusCase):
    def test_opening_puts_the_focus_in_the_layer(self):
        self.start()
        for how in ("click", "event"):
            with self.subTest(how=how):
                self.b.js("document.getElementById('q').focus()")
                self.open_settings(how)
                self.assertEqual(self.b.focused(), "s-server")
                # Enter there neither fetches the settings again nor copies.
                calls = len(self.b.calls())
                self.b.keys(Keys.ENTER)
                self.b.settle()
                self.assertEqual(len(self.b.calls()), calls)
                # Typed text goes into the panel, not into the search field behind it.
                self.b.keys(Keys.END, "/x")
                self.assertEqual(self.b.ev("document.getElementById('s-server').value"),
                                 "https://vault.example/tavro/x")
                self.assertEqual(self.b.ev("document.getElementById('q').value"), "")
                self.assertEqual(len(self.b.rows()), 5)
                self.b.keys(Keys.ESCAPE)

    def test_tab_goes_round_inside_each_layer(self):
        self.start()
        self.open_settings()
        self.assertEqual(set(self.tab_round(14)), {"settings"})
        self.assertEqual(set(self.tab_round(14, shift=True)), {"settings"})
        # Round and round: from the last button back to the first field.
        self.b.js("document.getElementById('save-settings').focus()")
        self.b.keys(Keys.TAB)
        self.assertEqual(self.b.focused(), "s-server")
        self.b.chord(Keys.SHIFT, Keys.TAB)
        self.assertEqual(self.b.focused(), "save-settings")
        # Whatever the Tabs reached, nothing behind the panel was pressed.
        self.b.keys(Keys.ENTER)
        self.b.settle()
        self.assertEqual(self.b.calls("copy"), [])
        self.b.keys(Keys.ESCAPE)

        self.b.click("open-create")
        self.assertEqual(set(self.tab_round(12)), {"create"})
        self.b.keys(Keys.ESCAPE)

        self.b.click("refresh")
        self.b.answer(self.b.last_call("list", 2), err=PASS)
        self.b.wait("!document.getElementById('modal').hidden")
        self.assertEqual(set(self.tab_round(7) + self.tab_round(7, shift=True)), {"modal"})
        # Typed keys do not reach the search field or the list behind the dialog.
        self.b.js("document.getElementById('modal-ok').focus()")
        self.b.keys("ent", Keys.ARROW_DOWN)
        self.assertEqual(self.b.ev("document.getElementById('q').value"), "")
        self.assertEqual(self.b.selected(), [0])

    def test_what_is_covered_cannot_be_focused_or_clicked(self):
        self.start()
        self.open_settings()
        self.b.js("document.getElementById('q').focus(); document.querySelector('#results .copy').focus();")
        self.assertEqual(self.layer_of_focus(), "settings")
        hit = self.b.ev("document.elementFromPoint(20, 100).closest('#settings') !== null")
        self.assertTrue(hit)

    def test_closing_gives_the_search_field_the_focus(self):
        closes = {
            "settings, Escape": lambda: self.b.keys(Keys.ESCAPE),
            "settings, Annuleren": lambda: self.b.click("cancel-settings"),
            "settings, Opslaan": lambda: (self.b.rule("save_settings", {"ok": None}), self.b.click("save-settings")),
        }
        for what, close in closes.items():
            with self.subTest(what):
                self.start()
                self.open_settings()
                close()
                self.b.wait("document.getElementById('settings').hidden")
                self.assertEqual(self.b.focused(), "q")
                self.b.keys("Entry 2")
                self.assertEqual(self.b.ev("document.getElementById('q').value"), "Entry 2")

    def test_after_the_dialog_that_a_save_opens(self):
        self.start()
        self.open_settings()
        self.b.rule("save_settings", {"ok": None})
        self.b.click("save-settings")
        # The new settings name a protected key: the fetch that follows asks.
        self.b.answer(self.b.last_call("list", 2), err=PASS)
        self.b.wait("!document.getElementById('modal').hidden")
        self.assertEqual(self.b.focused(), "modal-input")
        self.b.keys("geheim", Keys.ENTER)
        self.b.answer(self.b.last_call("unlock", 1), ok=None)
        self.b.answer(self.b.last_call("list", 3), ok=FIVE)
        self.b.wait("document.getElementById('modal').hidden")
        self.assertEqual(self.b.focused(), "q")

        # And after the dialog of a new entry's save, the panel closed by it.
        self.b.click("open-create")
        self.b.keys("Nieuw", Keys.TAB, Keys.TAB, Keys.TAB, "pw")
        self.b.click("c-save")
        self.b.answer(self.b.last_call("create", 1), err=PASS)
        self.b.wait("!document.getElementById('modal').hidden")
        self.b.keys("geheim", Keys.ENTER)
        self.b.answer(self.b.last_call("unlock", 2), ok=None)
        self.b.answer(self.b.last_call("create", 2), ok=entry(6, "Nieuw"))
        self.b.answer(self.b.last_call("list", 4), ok=FIVE + [entry(6, "Nieuw")])
        self.b.wait("document.getElementById('status').textContent === 'Aangemaakt: Nieuw'")
        self.assertEqual(self.b.focused(), "q")

        # A refused save leaves the keyboard in the panel, not on the disabled button.
        self.b.keys(Keys.ESCAPE)
        self.b.click("open-create")
        self.b.keys("Ander", Keys.TAB, Keys.TAB, Keys.TAB, "pw")
        self.b.click("c-save")
        self.b.answer(self.b.last_call("create", 3), err=PASS)
        self.b.wait("!document.getElementById('modal').hidden")
        self.b.keys(Keys.ESCAPE)
        self.b.wait("document.getElementById('c-error').textContent === 'Geen wachtzin ingevuld.'")
        self.assertEqual(self.layer_of_focus(), "create")

    def test_escape_does_only_what_the_page_does_with_it(self):
        self.start()
        self.b.js("window.__escape = []; window.addEventListener('keydown', (e) => {"
                  " if (e.key === 'Escape') window.__escape.push(e.defaultPrevented); });")
        self.b.keys("Entry")
        self.open_settings("event")
        self.b.keys(Keys.ESCAPE)
        self.assertTrue(self.b.hidden("settings"))
        self.assertEqual(self.b.ev("document.getElementById('q').value"), "Entry")
        self.b.click("open-create")
        self.b.keys(Keys.ESCAPE)
        self.b.keys(Keys.ESCAPE)   # the search emptied
        self.b.keys(Keys.ESCAPE)   # the window hidden
        self.assertEqual(self.b.ev("window.__escape"), [True, True, True, True])
        self.assertEqual(len(self.b.calls("hide")), 1)


class NoSecondSend(FocusCase):
    def test_enter_while_a_create_is_pending(self):
        self.start()
        self.b.click("open-create")
        self.b.keys("Dubbel", Keys.TAB, Keys.TAB, Keys.TAB, "pw", Keys.ENTER)
        first = self.b.last_call("create", 1)
        self.b.keys(Keys.ENTER, Keys.ENTER)
        self.b.settle()
        self.assertEqual(len(self.b.calls("create")), 1)
        # Once it has failed, Enter saves again.
        self.b.answer(first, err="Server weg")
        self.b.wait("document.getElementById('c-error').textContent === 'Server weg'")
        self.b.keys(Keys.ENTER)
        self.b.last_call("create", 2)

    def test_enter_while_an_unlock_is_pending(self):
        self.b.open(host=True)
        self.b.answer(self.b.last_call("list", 1), err=PASS)
        self.b.wait("!document.getElementById('modal').hidden")
        self.b.keys("fout", Keys.ENTER)
        first = self.b.last_call("unlock", 1)
        self.b.keys(Keys.ENTER)
        self.b.click("modal-ok")
        self.b.settle()
        self.assertEqual(len(self.b.calls("unlock")), 1)
        self.b.answer(first, err="Verkeerde wachtzin voor de sleutel.")
        self.b.wait("!document.getElementById('modal-error').hidden")
        self.b.keys("goed", Keys.ENTER)
        self.assertEqual(self.b.last_call("unlock", 2)["args"], {"passphrase": "goed"})


class NothingClaimedBeforeAList(FocusCase):
    def empty(self):
        return self.b.ev("[document.getElementById('empty').hidden, document.getElementById('empty').textContent]")

    def test_no_empty_text_until_a_list_arrives(self):
        self.b.open(host=True)
        first = self.b.last_call("list", 1)
        self.b.keys("x", Keys.BACKSPACE)
        self.assertEqual(self.empty()[0], True)
        self.b.answer(first, err="Kan de server niet bereiken.")
        self.b.wait("document.getElementById('status').className === 'status err'")
        self.b.keys("y", Keys.ESCAPE)
        self.assertEqual(self.empty()[0], True)
        self.b.click("refresh")
        self.b.answer(self.b.last_call("list", 2), ok=[])
        self.b.wait("document.getElementById('status').textContent === '0 wachtwoorden beschikbaar'")
        self.assertEqual(self.empty(), [False, "Nog geen wachtwoorden zichtbaar voor deze sleutel."])


if __name__ == "__main__":
    pagetest.main()
