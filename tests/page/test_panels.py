"""The create panel, the settings panel, their keys, the public key and the
tooltips in chromium, against a scripted host object that records every call."""

from selenium.webdriver.common.keys import Keys

import built_page
import pagetest
from pagetest import FIVE, PASS, PageTestCase, entry

SETTINGS = {"server_url": "https://vault.example/tavro", "key_source": "file",
            "key_path": "/home/jan/.ssh/id_ed25519", "agent_key": "SHA256:abc", "clear_seconds": 45}
SETTINGS_INFO = {"settings": SETTINGS, "config_file": "/home/jan/.config/tavro/config.json", "version": "0.1.2"}


class PanelCase(PageTestCase):
    def value(self, id_):
        return self.b.ev("document.getElementById(arguments[0]).value", id_)

    def set_value(self, id_, text):
        """Types text into a field, replacing what it held."""
        el = self.b.el(id_)
        self.b.js("arguments[0].focus(); arguments[0].select && arguments[0].select();", el)
        self.b.keys(text if text else Keys.BACKSPACE)


class CreatePanel(PanelCase):
    def test_opening_fills_the_name_from_the_search(self):
        self.start()
        cases = [("  Nieuwe bank  ", "Nieuwe bank", "c-username"), ("", "", "c-name"), ("   ", "", "c-name")]
        for search, name, focus in cases:
            with self.subTest(search=repr(search)):
                self.set_value("q", search)
                self.b.click("open-create")
                self.assertFalse(self.b.hidden("create"))
                self.assertEqual(self.value("c-name"), name)
                self.assertEqual(self.b.focused(), focus)
                self.b.keys(Keys.ESCAPE)

    def test_opening_resets_the_fields(self):
        self.start()
        self.b.click("open-create")
        for id_ in ("c-name", "c-username", "c-url", "c-password"):
            self.set_value(id_, "oud")
        self.b.click("c-reveal")
        self.b.click("c-save")   # a check fails: an error line to clear
        self.b.keys(Keys.ESCAPE)
        self.b.click("open-create")
        self.assertEqual([self.value(i) for i in ("c-name", "c-username", "c-url", "c-password")], ["", "", "", ""])
        self.assertEqual(self.b.ev("document.getElementById('c-password').type"), "password")
        self.assertTrue(self.b.hidden("c-error"))

    def test_closing_keeps_all_but_the_password(self):
        self.start()
        self.b.click("open-create")
        for id_, text in (("c-name", "N"), ("c-username", "U"), ("c-url", "L"), ("c-password", "P")):
            self.set_value(id_, text)
        for how in ("escape", "button"):
            with self.subTest(how):
                if how == "escape":
                    self.b.keys(Keys.ESCAPE)
                else:
                    self.b.js("document.getElementById('create').hidden = false")
                    self.b.click("c-cancel")
                self.assertTrue(self.b.hidden("create"))
                self.assertEqual(self.b.focused(), "q")
                self.assertEqual([self.value(i) for i in ("c-name", "c-username", "c-url", "c-password")],
                                 ["N", "U", "L", ""])

    def test_checks_before_sending(self):
        self.start()
        cases = [
            ("   ", "geheim", "Geef een naam op.", "c-name"),
            ("Naam", "", "Vul een wachtwoord in of klik op Genereer.", "c-password"),
        ]
        for name, password, message, focus in cases:
            with self.subTest(message):
                self.b.click("open-create")
                self.set_value("c-name", name)
                self.set_value("c-password", password)
                self.b.click("c-save")
                self.assertEqual(self.b.text("c-error"), message)
                self.assertFalse(self.b.hidden("c-error"))
                self.assertEqual(self.b.focused(), focus)
                self.b.keys(Keys.ESCAPE)
        self.assertEqual(self.b.calls("create"), [])

    def test_generate_and_reveal(self):
        self.start()
        self.b.click("open-create")
        self.b.click("c-save")   # an earlier error stays after a successful generate
        generated = "Ab3$" * 6
        self.b.click("c-generate")
        call = self.b.last_call("generate", 1)
        self.assertEqual(call["args"], {"length": 24})
        self.b.answer(call, ok=generated)
        self.b.wait("document.getElementById('c-password').value.length === 24")
        self.assertEqual(self.value("c-password"), generated)
        self.assertEqual(self.b.ev("document.getElementById('c-password').type"), "text")
        self.assertEqual(self.b.text("c-error"), "Geef een naam op.")
        self.b.click("c-reveal")
        self.assertEqual(self.b.ev("document.getElementById('c-password').type"), "password")
        self.b.click("c-reveal")
        self.assertEqual(self.b.ev("document.getElementById('c-password').type"), "text")

        self.b.click("c-generate")
        self.b.answer(self.b.last_call("generate", 2), err="Geen willekeur beschikbaar")
        self.b.wait("document.getElementById('c-error').textContent === 'Geen willekeur beschikbaar'")
        self.assertEqual(self.value("c-password"), generated)

    def test_save_selects_the_new_entry(self):
        self.start()
        self.b.click("open-create")
        self.set_value("c-name", "  Nieuwe site ")
        self.set_value("c-username", " jan ")
        self.set_value("c-url", " https://nieuw.example ")
        self.set_value("c-password", "  met spaties  ")
        self.b.click("c-save")
        call = self.b.last_call("create", 1)
        self.assertEqual(call["args"], {"entry": {"name": "Nieuwe site", "username": "jan",
                                                  "url": "https://nieuw.example", "password": "  met spaties  "}})
        self.assertEqual(list(call["args"]["entry"]), ["name", "username", "url", "password"])
        self.assertTrue(self.b.ev("document.getElementById('c-save').disabled"))
        created = entry(42, "Nieuwe site", "jan", "https://nieuw.example")
        self.b.answer(call, ok=created)
        lst = self.b.last_call("list", 2)
        self.assertEqual(lst["args"], {"force": True})
        self.assertTrue(self.b.hidden("create"))
        self.assertEqual(self.value("q"), "Nieuwe site")
        self.assertEqual(self.value("c-password"), "")
        # Among the shown rows, the new one is not the first.
        self.b.answer(lst, ok=FIVE + [entry(41, "Nieuwe site"), created])
        self.b.wait("document.getElementById('status').className === 'status ok'")
        self.assertEqual(self.b.status(), ["Aangemaakt: Nieuwe site", "status ok"])
        self.assertEqual(self.b.rows(), [("Nieuwe site", "", False), ("Nieuwe site", "jan · https://nieuw.example", True)])
        self.assertFalse(self.b.ev("document.getElementById('c-save').disabled"))

    def test_save_when_the_fetch_fails_or_lacks_the_entry(self):
        for answer in ({"err": "Server weg"}, {"ok": FIVE}):
            with self.subTest(answer=answer):
                self.start()
                self.b.keys(Keys.ARROW_DOWN)
                self.b.click("open-create")
                self.set_value("c-name", "Los")
                self.set_value("c-password", "pw")
                self.b.keys(Keys.ENTER)   # Enter in a field saves
                self.b.answer(self.b.last_call("create", 1), ok=entry(77, "Los"))
                lst = self.b.last_call("list", 2)
                self.b.js("window.__double.answer(arguments[0], arguments[1])", lst["id"], answer)
                self.b.wait("document.getElementById('status').className === 'status ok'")
                self.assertEqual(self.b.status(), ["Aangemaakt: Los", "status ok"])
                self.assertFalse(self.b.ev("document.getElementById('c-save').disabled"))

    def test_save_failure_keeps_the_panel(self):
        self.start()
        self.b.click("open-create")
        self.set_value("c-name", "Dubbel")
        self.set_value("c-password", "pw")
        self.b.click("c-save")
        self.b.answer(self.b.last_call("create", 1), err="Naam bestaat al")
        self.b.wait("document.getElementById('c-error').textContent === 'Naam bestaat al'")
        self.assertFalse(self.b.hidden("create"))
        self.assertEqual([self.value("c-name"), self.value("c-password")], ["Dubbel", "pw"])
        self.assertFalse(self.b.ev("document.getElementById('c-save').disabled"))
        self.assertEqual(len(self.b.calls("list")), 1)

    def test_save_asks_for_the_passphrase(self):
        self.start()
        self.b.click("open-create")
        self.set_value("c-name", "Beveiligd")
        self.set_value("c-password", "pw")
        self.b.click("c-save")
        self.b.answer(self.b.last_call("create", 1), err=PASS)
        self.b.wait("!document.getElementById('modal').hidden")
        # Escape cancels the dialog only: the panel behind it stays.
        self.b.keys(Keys.ESCAPE)
        self.b.wait("document.getElementById('c-error').textContent === 'Geen wachtzin ingevuld.'")
        self.assertFalse(self.b.hidden("create"))
        self.assertEqual(self.value("c-name"), "Beveiligd")

        self.b.click("c-save")
        self.b.answer(self.b.last_call("create", 2), err=PASS)
        self.b.wait("!document.getElementById('modal').hidden")
        self.b.keys("wachtzin", Keys.ENTER)
        self.b.answer(self.b.last_call("unlock", 1), ok=None)
        retry = self.b.last_call("create", 3)
        self.assertEqual(retry["args"]["entry"]["name"], "Beveiligd")
        self.b.answer(retry, ok=entry(9, "Beveiligd"))
        self.b.answer(self.b.last_call("list", 2), ok=[entry(9, "Beveiligd")])
        self.b.wait("document.getElementById('status').textContent === 'Aangemaakt: Beveiligd'")

    def test_keys_in_the_create_panel(self):
        self.start()
        self.b.click("open-create")
        self.set_value("c-name", "Blijft")
        for chord in ((Keys.CONTROL, "n"), (Keys.CONTROL, Keys.SHIFT, "n")):
            self.b.chord(*chord)
        self.assertEqual(self.value("c-name"), "Blijft")
        self.b.keys(Keys.ARROW_DOWN)
        self.assertEqual(self.b.selected(), [0])
        # Enter on a button is the button's own business, not a save.
        self.b.js("document.getElementById('c-reveal').focus()")
        self.b.keys(Keys.ENTER)
        self.b.settle()
        self.assertEqual(self.b.text("c-error"), "")
        self.assertEqual(self.b.ev("document.getElementById('c-password').type"), "text")


class SettingsPanel(PanelCase):
    def open_settings(self, info=SETTINGS_INFO):
        self.b.click("open-settings")
        call = self.b.last_call("get_settings")
        self.assertEqual(call["args"], None)
        self.assertTrue(self.b.hidden("settings"))   # not before the answer
        self.b.answer(call, ok=info)
        self.b.wait("!document.getElementById('settings').hidden")

    def rows_shown(self):
        return [not self.b.hidden("row-path"), not self.b.hidden("row-agent")]

    def test_opening_fills_the_fields(self):
        self.start()
        self.open_settings()
        self.assertEqual([self.value(i) for i in ("s-server", "s-path", "s-agent", "s-clear")],
                         ["https://vault.example/tavro", "/home/jan/.ssh/id_ed25519", "SHA256:abc", "45"])
        self.assertEqual(self.b.ev("document.querySelector('input[name=s-source]:checked').value"), "file")
        self.assertEqual(self.b.text("cfg-file"),
                         "Instellingen staan in /home/jan/.config/tavro/config.json · Tavro 0.1.2")
        self.assertTrue(self.b.hidden("key-text"))
        self.assertEqual(self.rows_shown(), [True, False])
        # Switching the radio switches the rows at once.
        self.b.click(self.b.driver.find_element("css selector", "input[name=s-source][value=agent]"))
        self.assertEqual(self.rows_shown(), [False, True])
        self.b.click(self.b.driver.find_element("css selector", "input[name=s-source][value=file]"))
        self.assertEqual(self.rows_shown(), [True, False])

        # Filled anew at every opening, the other radio deselected.
        self.b.keys(Keys.ESCAPE)
        info = dict(SETTINGS_INFO, settings=dict(SETTINGS, key_source="agent", agent_key=""))
        self.open_settings(info)
        self.assertEqual(self.b.ev("[...document.querySelectorAll('input[name=s-source]')].map(r => r.checked)"),
                         [True, False])
        self.assertEqual(self.rows_shown(), [False, True])

    def test_failed_opening_shows_nothing(self):
        self.start()
        self.b.click("open-settings")
        self.b.answer(self.b.last_call("get_settings"), err="kapot")
        self.b.settle()
        self.assertTrue(self.b.hidden("settings"))
        self.assertEqual(self.b.status(), ["5 wachtwoorden beschikbaar", "status"])

    def saved_clear_seconds(self, text):
        self.set_value("s-clear", text)
        self.b.click("save-settings")
        call = self.b.last_call("save_settings")
        self.b.answer(call, err="nee")   # keep the panel open for the next case
        self.b.wait("document.getElementById('status').className === 'status err'")
        return call["args"]["settings"]["clear_seconds"]

    def test_clear_seconds_as_sent(self):
        self.start()
        self.open_settings()
        cases = [("", 30), ("0", 30), ("700", 700), ("12.5", 12), ("-3", -3), ("5", 5)]
        for text, sent in cases:
            with self.subTest(text=text):
                self.assertEqual(self.saved_clear_seconds(text), sent)

    def test_save_sends_the_record_and_fetches(self):
        self.start()
        self.open_settings()
        self.set_value("s-server", "https://andere.example/tavro/")
        self.set_value("s-path", " ~/.ssh/werk ")
        self.b.click(self.b.driver.find_element("css selector", "input[name=s-source][value=agent]"))
        self.set_value("s-agent", "laptop")
        self.b.click("save-settings")
        call = self.b.last_call("save_settings", 1)
        settings = call["args"]["settings"]
        self.assertEqual(list(settings), ["server_url", "key_source", "key_path", "agent_key", "clear_seconds"])
        self.assertEqual(settings, {"server_url": "https://andere.example/tavro/", "key_source": "agent",
                                    "key_path": " ~/.ssh/werk ", "agent_key": "laptop", "clear_seconds": 45})
        self.assertFalse(self.b.hidden("settings"))
        self.b.js("window.__statuses = []; new MutationObserver((records) => { for (const r of records)"
                  " window.__statuses.push(r.type === 'attributes' ? ['class was', r.oldValue]"
                  " : ['text', [...r.addedNodes].map(n => n.data).join('')]); })"
                  ".observe(document.getElementById('status'), {childList: true, attributeFilter: ['class'], attributeOldValue: true});")
        self.b.answer(call, ok=settings)
        self.b.wait("document.getElementById('settings').hidden")
        # The fetch that follows at once writes its own line over the message.
        self.assertEqual(self.b.ev("window.__statuses"), [
            ["text", "Instellingen opgeslagen."], ["class was", "status"],
            ["text", "Ophalen…"], ["class was", "status ok"]])
        self.assertEqual(self.b.last_call("list", 2)["args"], {"force": True})

    def test_no_radio_selected_means_agent(self):
        self.start()
        info = dict(SETTINGS_INFO, settings=dict(SETTINGS, key_source="onbekend"))
        self.open_settings(info)
        self.assertEqual(self.rows_shown(), [False, True])
        self.b.click("save-settings")
        self.assertEqual(self.b.last_call("save_settings")["args"]["settings"]["key_source"], "agent")

    def test_failed_save_shows_under_the_panel(self):
        self.start()
        self.open_settings()
        self.b.click("save-settings")
        self.b.answer(self.b.last_call("save_settings"), err="Server-URL is geen geldige URL.")
        self.b.wait("document.getElementById('status').className === 'status err'")
        self.assertFalse(self.b.hidden("settings"))
        self.assertEqual(self.b.status(), ["Server-URL is geen geldige URL.", "status err"])
        self.b.click("cancel-settings")
        self.assertTrue(self.b.hidden("settings"))
        self.assertEqual(len(self.b.calls("list")), 1)

    def test_keys_in_the_settings_panel(self):
        self.start()
        self.open_settings()
        self.b.keys(Keys.ARROW_DOWN, Keys.ENTER)
        self.assertEqual(self.b.calls("copy"), [])
        self.assertEqual(self.b.selected(), [0])
        self.b.keys(Keys.ESCAPE)
        self.assertTrue(self.b.hidden("settings"))
        self.assertEqual(self.b.calls("hide"), [])
        self.assertEqual(self.b.calls("save_settings"), [])
        for chord in ((Keys.CONTROL, "n"), (Keys.CONTROL, Keys.SHIFT, "N")):
            with self.subTest(chord=chord):
                self.open_settings()
                self.b.chord(*chord)
                self.assertTrue(self.b.hidden("settings"))
                self.assertFalse(self.b.hidden("create"))
                self.b.keys(Keys.ESCAPE)
        # And from the list view.
        self.b.chord(Keys.CONTROL, Keys.SHIFT, "N")
        self.assertFalse(self.b.hidden("create"))

    def test_public_key(self):
        self.start()
        self.open_settings()
        self.b.click("show-key")
        call = self.b.last_call("key_info", 1)
        self.assertEqual(call["args"], None)
        self.b.answer(call, err=PASS)
        self.b.wait("!document.getElementById('modal').hidden")
        self.b.keys("wachtzin", Keys.ENTER)
        self.b.answer(self.b.last_call("unlock", 1), ok=None)
        self.b.answer(self.b.last_call("key_info", 2),
                      ok={"public_key": "ssh-ed25519 AAAAC3Nz jan@laptop", "fingerprint": "SHA256:xyz"})
        self.b.wait("!document.getElementById('key-text').hidden")
        self.assertEqual(self.b.text("key-text"), "ssh-ed25519 AAAAC3Nz jan@laptop\nSHA256:xyz")
        self.assertFalse(self.b.hidden("settings"))

        self.b.click("show-key")
        self.b.answer(self.b.last_call("key_info", 3), err="Kan ssh-agent niet bereiken")
        self.b.wait("document.getElementById('key-text').textContent === 'Kan ssh-agent niet bereiken'")
        # Hidden again at the next opening.
        self.b.keys(Keys.ESCAPE)
        self.open_settings()
        self.assertTrue(self.b.hidden("key-text"))


class Tooltips(PanelCase):
    def tip(self):
        return self.b.ev("(() => { const t = document.getElementById('tooltip'); const r = t.getBoundingClientRect();"
                         " return {hidden: t.hidden, text: t.textContent, left: r.left, top: r.top,"
                         " bottom: r.bottom, width: r.width}; })()")

    def rect(self, element):
        return self.b.ev("arguments[0].getBoundingClientRect().toJSON()", element)

    def test_below_above_and_near_the_right_edge(self):
        many = [entry(i, f"Entry {i:02}") for i in range(1, 30)]
        self.start(many)
        # Near the right edge: the left edge is pulled in so 260 pixels fit.
        settings = self.b.el("open-settings")
        self.b.hover(settings)
        tip = self.tip()
        r = self.rect(settings)
        self.assertEqual([tip["hidden"], tip["text"]], [False, "Instellingen"])
        self.assertEqual(tip["left"], 440 - 260 - 8)
        self.assertAlmostEqual(tip["top"], r["bottom"] + 6, delta=0.01)

        # The last copy button in view, less than 66 pixels above the bottom: above it.
        button = self.b.ev("[...document.querySelectorAll('#results .copy')]"
                           ".filter(b => b.getBoundingClientRect().bottom < document.querySelector('main')"
                           ".getBoundingClientRect().bottom).pop()")
        r = self.rect(button)
        self.assertGreater(r["bottom"] + 66, 540)
        self.b.hover(button)
        tip = self.tip()
        self.assertEqual(tip["text"], "Wachtwoord naar het klembord (Enter)")
        self.assertAlmostEqual(tip["bottom"], r["top"] - 6, delta=0.01)
        self.assertEqual(tip["left"], 440 - 260 - 8)

        # Over an element without a tip (a row's name): hidden.
        self.b.hover(self.b.driver.find_elements("css selector", "#results .name")[0])
        self.assertTrue(self.tip()["hidden"])

    def test_tip_markers_in_the_settings_panel(self):
        self.start()
        self.b.click("open-settings")
        self.b.answer(self.b.last_call("get_settings"), ok=SETTINGS_INFO)
        self.b.wait("!document.getElementById('settings').hidden")
        marker = self.b.driver.find_elements("css selector", "#settings .tip")[0]
        self.b.hover(marker)
        tip = self.tip()
        r = self.rect(marker)
        self.assertEqual(tip["text"], f"Adres van je Tavro, zonder /api. Standaard {built_page.default_server_url()}.")
        self.assertEqual(tip["left"], r["left"])
        self.assertLessEqual(tip["width"], 260)
        self.b.screenshot("tooltip-settings-440x540")
        # The pointer on the tooltip's own spot does not make it flicker away: it takes no pointer events.
        self.assertEqual(self.b.ev("getComputedStyle(document.getElementById('tooltip')).pointerEvents"), "none")


if __name__ == "__main__":
    pagetest.main()
