"""A list of tens of thousands of entries through the real bridge, fetched
again and again as the window is opened and refreshed: the page keeps the
list it was sent, and the same list is not sent again. Every caller must
still get the whole list, equal to the one before, whatever an earlier
caller did to its own; the window must show it in the Dutch order with its
texts, keys typed into it included; a changed list must replace the kept
one; and a page loaded anew after its web process died must get the list
whole again."""

import random
import unittest

from desktop import TavroApp, module_desktop
from vault_peers import KeyFile, VaultServer, write_settings

COUNT = 20000
# Names whose order under the collation is easy to get wrong, with texts that
# take every width in UTF-8 and UTF-16 and characters JSON must escape.
AWKWARD = ["IJsbaan", "ijzer", "Ijmuiden", "  spatie", "Zoë", "zoe", "Été", "ete", "item10", "item2", "ÅS",
           "Æble", "ß", "ss", "Ñu", "", "0", "10", "9", "école", "Œuvre", "ǅemal", "İstanbul", "日本",
           "𝄞 muziek", 'aan"hal', "back\\slash", "tab\there"]

desktop = app = vault = key = None


def entries(count, first_id=1, seed=5):
    rnd = random.Random(seed)
    out = []
    for i in range(count):
        name = rnd.choice(AWKWARD) + rnd.choice(["", " a", "B", "é", "1", " IJ", " €"])
        username = rnd.choice(["", "jan", "Käthe@example.nl", "beheer"])
        url = rnd.choice(["", f"https://site{i % 300}.example.nl", "https://bücher.example/ÿ"])
        out.append({"id": first_id + i, "name": name, "username": username, "url": url,
                    "password": f"geheim-{i}", "updated_at": "2024-05-02T09:14:00Z" if i % 2 else ""})
    return out


def listed(records):
    """The records as the list command answers them: no password, keys in order."""
    return [{k: r[k] for k in ("id", "name", "username", "url", "updated_at")} for r in records]


def setUpModule():
    global desktop, app, vault, key
    desktop = module_desktop(trayer=True)
    vault = VaultServer()
    unittest.addModuleCleanup(vault.stop)
    key = KeyFile(desktop.dir, "key")
    vault.grant(key, entries(COUNT))
    write_settings(desktop.env["TAVRO_CONFIG"], server_url=vault.url, key_source="file", key_path=key.path,
                   agent_key="", clear_seconds=30)
    app = TavroApp(desktop, args=["--show"], webdriver=True)
    unittest.addModuleCleanup(app.stop)
    app.driver.set_script_timeout(300)


# The whole list compared in the page with the expected one, which the test
# hands over once; only a summary comes back.
EXPECT = "window.__expected = arguments[0]; done(window.__expected.length);"
SAME = """
window.__same = (list) => {
    if (!Array.isArray(list)) return "no list: " + typeof list;
    if (list.length !== __expected.length) return "length " + list.length;
    for (let i = 0; i < list.length; i++) {
        const got = JSON.stringify(list[i]), want = JSON.stringify(__expected[i]);
        if (got !== want) return "entry " + i + ": " + got + " not " + want;
    }
    return "same";
};
"""
# Several answers in turn, each checked as it comes; a caller then changes
# its own list every way it can.
ROUNDS = SAME + """
const [steps] = arguments;
(async () => {
    const out = [];
    for (const force of steps) {
        const list = await window.__TAVRO__.invoke("list", {force});
        out.push(__same(list));
        list.reverse();
        list[0].name = "Veranderd";
        delete list[1].id;
        list[2].extra = [1, 2];
        list.splice(3, 100);
        list.push({id: -1, name: "Erbij"});
        list.length = 7;
    }
    return out;
})().then(done, (e) => done("failed: " + String(e)));
"""
# The page's own fetch, awaited; then what it shows.
PAGE_LOAD = """
const [force] = arguments;
load(force).then(() => requestAnimationFrame(() => setTimeout(() => done({
    status: document.getElementById("status").textContent,
    same: __same(entries),
    order: shown.map((e) => e.id),
    first: renderedWindow.first,
    rows: [...document.querySelectorAll("#results > li")].map((li) =>
        [li.querySelector(".name").textContent, li.querySelector(".sub").textContent]),
}), 0)), (e) => done({error: String(e)}));
"""
# The order the page must give, worked out here on its own: a stable sort of
# the matches, names that begin with the search first, then by the collation.
EXPECTED_ORDER = """
const [q] = arguments;
const c = new Intl.Collator("nl");
const needle = q.trim().toLowerCase();
const low = (s) => (s || "").toLowerCase();
const kept = __expected.filter((e) => needle === "" || low(e.name).includes(needle)
    || low(e.username).includes(needle) || low(e.url).includes(needle));
const first = (e) => low(e.name).startsWith(needle) ? 0 : 1;
done(kept.map((e, i) => [e, i]).sort((a, b) => first(a[0]) - first(b[0]) || c.compare(a[0].name, b[0].name)
    || a[1] - b[1]).map(([e]) => e.id));
"""


def sub_line(record):
    return " · ".join(s for s in (record["username"], record["url"]) if s)


class KeptList(unittest.TestCase):
    expected = None

    @classmethod
    def setUpClass(cls):
        cls.expect(listed(entries(COUNT)))

    @classmethod
    def expect(cls, records):
        cls.expected = records
        cls.by_id = {r["id"]: r for r in records}
        assert app.call(SAME + EXPECT, records) == len(records)

    def assert_alive(self):
        self.assertIsNone(app.proc.poll(), app.output()[-3000:])

    def page_load(self, force):
        got = app.call(SAME + PAGE_LOAD, force)
        self.assertNotIn("error", got)
        return got

    def assert_shown(self, got, query=""):
        """The page shows the whole list: its count, its order, each row's texts."""
        self.assertEqual(got["status"], f"{len(self.expected)} wachtwoorden beschikbaar")
        self.assertEqual(got["same"], "same")
        self.assertEqual(got["order"], app.call(EXPECTED_ORDER, query))
        self.assertTrue(got["rows"])
        first = got["first"]
        rows = [[self.by_id[i]["name"], sub_line(self.by_id[i])] for i in got["order"][first:first + len(got["rows"])]]
        self.assertEqual(got["rows"], rows)

    def test_1_the_window_shows_a_large_list_in_order_with_its_texts(self):
        desktop.wait_for(lambda: app.page("document.getElementById('status').textContent")
                         == f"{COUNT} wachtwoorden beschikbaar", timeout=120, what="the first list")
        self.assert_shown(self.page_load(False))

    def test_2_every_answer_is_the_whole_list_whatever_a_caller_did_to_its_own(self):
        # Cache hits, forced fetches of the same list, and hits again.
        steps = [False, False, True, False, True, True, False]
        self.assertEqual(app.call(ROUNDS, steps), ["same"] * len(steps))
        self.assert_alive()
        # The page's own list came through the same calls and is untouched.
        for force in (False, True, False):
            with self.subTest(force=force):
                self.assert_shown(self.page_load(force))

    def test_3_keys_typed_into_a_list_taken_again_find_its_entries(self):
        self.page_load(False)
        app.wait_mapped()
        desktop.wait_for(lambda: app.window_state()["focused"], what="focus")
        app.page("document.getElementById('q').focus()")
        for query in ("ij", "ijz", "muziek"):
            desktop.type_keys("ctrl+a")
            desktop.type_keys(text=query)
            desktop.wait_for(lambda: app.page("document.getElementById('q').value") == query,
                             what=f"the search {query!r} typed")
            order = app.page("shown.map((e) => e.id)")
            self.assertEqual(order, app.call(EXPECTED_ORDER, query), query)
            self.assertTrue(order, query)
        desktop.type_keys("Escape")
        desktop.wait_for(lambda: app.page("document.getElementById('q').value") == "", what="the search emptied")

    def test_4_a_changed_list_replaces_the_one_kept(self):
        more = entries(50, first_id=COUNT + 1, seed=9)
        vault.grant(key, more)
        self.__class__.expect(listed(entries(COUNT) + more))
        # Fetched: the new list, and from then on that one.
        self.assertEqual(app.call(ROUNDS, [True, False, False]), ["same"] * 3)
        self.assert_shown(self.page_load(False))

    def test_5_a_page_loaded_anew_gets_the_whole_list_again(self):
        self.page_load(False)
        app.replace_web_processes()
        app.driver.set_script_timeout(300)
        desktop.wait_for(lambda: app.page("document.getElementById('status').textContent")
                         == f"{len(self.expected)} wachtwoorden beschikbaar", timeout=120, what="the list again")
        self.__class__.expect(self.expected)
        self.assertEqual(app.call(ROUNDS, [False, True, False]), ["same"] * 3)
        self.assert_shown(self.page_load(False))
        self.assert_alive()


if __name__ == "__main__":
    unittest.main(verbosity=2)
