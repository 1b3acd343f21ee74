"""Many large replies through the real bridge: the tray application on a
private desktop, its page under WebDriver, the test vault service holding
thousands of entries. Every reply must reach the page whole (each entry with
its id and name) and the application must stay up; the rows the page then
shows carry their names. A reply value handed to WebKit from the wrong
JavaScript heap corrupts the tray process's heap, which shows here as a dead
application or entries without names long before the last round."""

import unittest

from desktop import TavroApp, module_desktop
from vault_peers import KeyFile, VaultServer, write_settings

SMALL_LIST = 2000
SMALL_ROUNDS = 300
LARGE_LIST = 20000
LARGE_ROUNDS = 3
BATCH = 25  # replies per script run, so that a dead application shows early
STREAMS = 3  # calls under way at once

desktop = app = vault = None
keys = {}


def entries(count):
    # Names with accents, digits, blanks and non-Latin-1 text, so that the
    # strings take every form the engine has for them.
    return [{"id": i + 1, "name": f"Invoer {i:05d} café ĳs €{i % 97}", "username": f"gebruiker{i}@example.nl",
             "url": f"https://site{i % 500}.example.nl/pad?x={i}", "password": f"geheim-{i}", "updated_at": ""}
            for i in range(count)]


def setUpModule():
    global desktop, app, vault
    desktop = module_desktop(trayer=True)
    vault = VaultServer()
    unittest.addModuleCleanup(vault.stop)
    for count in (SMALL_LIST, LARGE_LIST):
        keys[count] = KeyFile(desktop.dir, f"key{count}")
        vault.grant(keys[count], entries(count))
    use_list(SMALL_LIST)
    app = TavroApp(desktop, webdriver=True)
    unittest.addModuleCleanup(app.stop)
    app.driver.set_script_timeout(600)


def use_list(count):
    write_settings(desktop.env["TAVRO_CONFIG"], server_url=vault.url, key_source="file",
                   key_path=keys[count].path, agent_key="", clear_seconds=30)


# List calls as the page's refresh makes them, in a few streams at once so
# that replies also overlap; each reply is checked in the page and only a
# summary comes back.
LIST_ROUNDS = """
const [rounds, expected, streams] = [arguments[0], arguments[1], arguments[2]];
let next = 0;
let failure = null;
const fault = (list) => {
    if (!Array.isArray(list) || list.length !== expected)
        return "length " + (Array.isArray(list) ? list.length : typeof list);
    for (const e of list) {
        if (typeof e.name !== "string" || !e.name.startsWith("Invoer ") || !Number.isInteger(e.id)
            || e.name.slice(7, 12) !== String(e.id - 1).padStart(5, "0"))
            return "entry " + JSON.stringify(e);
    }
    return null;
};
const stream = async () => {
    while (failure === null && next < rounds) {
        const round = next++;
        let list;
        try {
            list = await window.__TAVRO__.invoke("list", {force: true});
        } catch (e) {
            failure = {round, error: String(e)};
            return;
        }
        const error = fault(list);
        if (error !== null)
            failure = {round, error};
    }
};
Promise.all(Array.from({length: streams}, stream)).then(() => done(failure ?? {round: rounds}));
"""


class ListReplies(unittest.TestCase):
    def assert_alive(self, what):
        self.assertIsNone(app.proc.poll(), f"the application ended ({app.proc.returncode}) {what}\n"
                          + app.output()[-3000:])

    def rounds(self, count, expected):
        done = 0
        while done < count:
            batch = min(BATCH, count - done)
            try:
                got = app.call(LIST_ROUNDS, batch, expected, STREAMS)
            except Exception as e:
                self.assert_alive(f"after {done} to {done + batch} replies of {expected} entries")
                raise AssertionError(f"the page stopped answering after {done} replies: {e}") from None
            self.assertEqual(got, {"round": batch}, f"reply {done + got.get('round', 0) + 1} of {expected} entries")
            done += batch
            self.assert_alive(f"after {done} replies of {expected} entries")

    def rows_show_names(self, expected):
        """The page's own refresh renders the list: every row shown has its name."""
        app.driver.execute_script("document.getElementById('refresh').click()")
        desktop.wait_for(lambda: app.driver.execute_script(
            "return document.getElementById('status').textContent") == f"{expected} wachtwoorden beschikbaar",
            timeout=60, what="the refreshed list")
        names = app.driver.execute_script(
            "return [...document.querySelectorAll('#results > li')].map(li => "
            "(li.querySelector('.name') || {}).textContent || '')")
        self.assertTrue(names, "no rows shown")
        self.assertEqual([n for n in names if not n.startswith("Invoer ")], [])
        self.assert_alive("after the page's refresh")

    def test_1_hundreds_of_lists_of_thousands(self):
        use_list(SMALL_LIST)
        self.rounds(SMALL_ROUNDS, SMALL_LIST)
        self.rows_show_names(SMALL_LIST)

    def test_2_a_few_lists_of_tens_of_thousands(self):
        use_list(LARGE_LIST)
        self.rounds(LARGE_ROUNDS, LARGE_LIST)
        self.rows_show_names(LARGE_LIST)


if __name__ == "__main__":
    unittest.main(verbosity=2)
