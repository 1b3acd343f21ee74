"""The icon as a StatusNotifierItem, against a watcher and host double on a
private session bus: registration, the item's properties and pixmaps,
Activate and ContextMenu, and the dbusmenu rows and their events."""

import re
import sys
import unittest

from desktop import Desktop
from icon_peers import ROWS, SniWatcher, TrayHost, WatcherError, click, save_screenshot, wait_menu, wait_menu_closed

HOST = sys.argv.pop(1)
# The host's image: #1E6FC8, opaque, in every corner.
CORNER_ARGB = "ff1e6fc8"
PIXMAP_SIZES = [16, 22, 24, 32, 48, 64]


class SniTray(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop())

    def setUp(self):
        self.watcher = SniWatcher(self.desktop)
        self.addCleanup(self.watcher.stop)
        self.host = TrayHost(self.desktop, HOST)
        self.addCleanup(self.assert_clean_end)
        self.host.expect_backend("sni")
        self.registration = self.watcher.expect_event("registered")

    def assert_clean_end(self):
        self.assertEqual(self.host.stop(), 0)
        self.assertEqual(self.host.out.seen[-1], "ended")
        # Ending the icon gives its name up, and the watcher sees the item go.
        self.watcher.expect_event("unregistered")

    def test_registers_under_its_own_well_known_name(self):
        name = self.registration["bus_name"]
        self.assertRegex(name, rf"^org\.kde\.StatusNotifierItem-{self.host.pid}-\d+$")
        self.assertEqual(self.registration["path"], "/StatusNotifierItem")
        self.assertTrue(self.registration["sender"].startswith(":"))

    def test_item_properties(self):
        props = self.watcher.properties("item")
        expected = {
            "Id": "tavro", "Category": "ApplicationStatus", "Status": "Active", "Title": "Tavro",
            "ToolTip": ["", [], "Tavro", ""], "ItemIsMenu": False, "WindowId": 0, "IconName": "",
        }
        for key, value in expected.items():
            with self.subTest(property=key):
                self.assertEqual(props[key], value)
        self.assertTrue(re.fullmatch(r"(/\w+)+", props["Menu"]), props["Menu"])

    def test_icon_pixmaps_are_argb_in_network_order_at_several_sizes(self):
        pixmaps = self.watcher.properties("item")["IconPixmap"]
        self.assertEqual([(w, h) for w, h, _ in pixmaps], [(s, s) for s in PIXMAP_SIZES])
        for width, height, data in pixmaps:
            with self.subTest(size=width):
                self.assertEqual(len(data), width * height * 4 * 2)  # hexadecimal text
                first_row = data[:width * 8]
                self.assertEqual(first_row[:8], CORNER_ARGB)
                self.assertEqual(first_row[-8:], CORNER_ARGB)

    def test_activate_is_a_left_release_with_a_zero_rectangle_at_the_point(self):
        for x, y in [(1200, 790), (0, 0), (17, 640)]:
            with self.subTest(point=(x, y)):
                self.assertIsNone(self.watcher.call("item", "Activate", "ii", [x, y]))
                event = self.host.expect_icon("click", "left", "up")
                self.assertEqual((event.x, event.y, event.width, event.height), (x, y, 0, 0))
        self.assertEqual(self.host.events(), [])  # no press comes with it

    def test_secondary_activate_and_scroll_deliver_nothing(self):
        self.watcher.call("item", "SecondaryActivate", "ii", [5, 5])
        self.watcher.call("item", "Scroll", "is", [120, "vertical"])
        self.assertEqual(self.host.lines(), [])

    def test_menu_layout_is_the_four_rows_in_order(self):
        revision, layout = self.watcher.call("menu", "GetLayout", "iias", [0, -1, []])
        root_id, root_props, children = layout
        self.assertEqual((root_id, root_props), (0, {"children-display": "submenu"}))
        self.assertEqual(children, [[i + 1, {"label": label}, []] for i, (_, label) in enumerate(ROWS)])
        # The same revision every time: the rows never change.
        self.assertEqual(self.watcher.call("menu", "GetLayout", "iias", [0, -1, []])[0], revision)

    def test_menu_layout_follows_depth_and_property_names(self):
        cases = [
            # (parent, depth, names, expected layout)
            (0, 0, [], [0, {"children-display": "submenu"}, []]),
            (0, 1, ["label"], [0, {}, [[i + 1, {"label": l}, []] for i, (_, l) in enumerate(ROWS)]]),
            (3, -1, [], [3, {"label": "Instellingen"}, []]),
        ]
        for parent, depth, names, expected in cases:
            with self.subTest(parent=parent, depth=depth, names=names):
                self.assertEqual(self.watcher.call("menu", "GetLayout", "iias", [parent, depth, names])[1],
                                 expected)
        with self.assertRaisesRegex(WatcherError, "InvalidArgs"):
            self.watcher.call("menu", "GetLayout", "iias", [5, -1, []])

    def test_menu_properties_and_queries(self):
        props = self.watcher.properties("menu")
        self.assertEqual((props["Version"], props["TextDirection"], props["Status"]), (3, "ltr", "normal"))
        self.assertEqual(self.watcher.call("menu", "GetGroupProperties", "aias", [[2, 9, 4], ["label"]]),
                         [[2, {"label": "Nieuw wachtwoord"}], [4, {"label": "Afsluiten"}]])
        self.assertEqual(self.watcher.call("menu", "GetProperty", "is", [1, "label"]), "Zoeken")
        self.assertIs(self.watcher.call("menu", "AboutToShow", "i", [0]), False)
        self.assertEqual(self.watcher.call("menu", "AboutToShowGroup", "ai", [[0, 1, 8]]), [[], [8]])

    def test_clicked_on_each_row_delivers_its_id(self):
        for index, (item, _) in enumerate(ROWS):
            with self.subTest(item=item):
                self.watcher.call("menu", "Event", "isvu", [index + 1, "clicked", 0, 0])
                self.host.expect_menu(item)

    def test_other_events_and_unknown_rows_deliver_nothing(self):
        for id_, kind in [(1, "hovered"), (2, "opened"), (0, "clicked")]:
            self.watcher.call("menu", "Event", "isvu", [id_, kind, 0, 0])
        with self.assertRaisesRegex(WatcherError, "InvalidArgs"):
            self.watcher.call("menu", "Event", "isvu", [5, "clicked", 0, 0])
        self.assertEqual(self.host.lines(), [])

    def test_event_group_delivers_the_clicked_rows_and_names_unknown_ids(self):
        errors = self.watcher.call("menu", "EventGroup", "a(isvu)",
                                   [[[3, "clicked", 0, 0], [42, "clicked", 0, 0], [1, "clicked", 0, 0]]])
        self.assertEqual(errors, [42])
        self.host.expect_menu("settings")
        self.host.expect_menu("open")
        with self.assertRaisesRegex(WatcherError, "InvalidArgs"):
            self.watcher.call("menu", "EventGroup", "a(isvu)", [[[42, "clicked", 0, 0]]])

    def test_context_menu_opens_the_menu_at_the_point(self):
        x, y = 600, 400
        self.watcher.call("item", "ContextMenu", "ii", [x, y])
        menu = wait_menu(self.desktop, self.host.pid)
        save_screenshot(self.desktop, "sni-context-menu.png")
        self.assertEqual(menu[:2], (x, y), menu)
        # A row chosen with the pointer is delivered like any other.
        click(self.desktop, menu[0] + menu[2] // 2, menu[1] + 3 * menu[3] // 8)
        self.host.expect_menu("new")
        wait_menu_closed(self.desktop, self.host.pid)


class SniOwnHost(unittest.TestCase):
    """Cases that start a watcher and a host of their own."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop())

    def test_context_menu_point_is_in_physical_pixels_at_scale_two(self):
        with SniWatcher(self.desktop) as watcher, TrayHost(self.desktop, HOST, env={"GDK_SCALE": "2"}) as host:
            watcher.expect_event("registered")
            watcher.call("item", "ContextMenu", "ii", [600, 400])
            menu = wait_menu(self.desktop, host.pid)
            self.assertEqual(menu[:2], (600, 400), menu)
            self.desktop.xdotool("key", "Escape")
            wait_menu_closed(self.desktop, host.pid)

    def test_icon_ended_from_the_handler_of_each_call(self):
        # The shell may end the icon from within a handler (its quit row does).
        cases = [
            # (drop on, target, method, signature, args, lines before "dropped")
            ("release", "item", "Activate", "ii", [1, 2], ["icon click left up 1 2 0 0"]),
            ("menu", "menu", "Event", "isvu", [4, "clicked", 0, 0], ["menu quit"]),
            ("menu", "menu", "EventGroup", "a(isvu)", [[[1, "clicked", 0, 0], [2, "clicked", 0, 0]]],
             ["menu open"]),
        ]
        for drop_on, target, method, signature, args, before in cases:
            with self.subTest(method=method), SniWatcher(self.desktop) as watcher:
                host = TrayHost(self.desktop, HOST, args=["--drop-on", drop_on])
                with host:
                    registration = watcher.expect_event("registered")
                    watcher.call(target, method, signature, args)
                    host.out.expect(lambda l: l == "dropped", what="dropped")
                    watcher.expect_event("unregistered")
                    # The process lives on, its objects are gone.
                    for path in ("/StatusNotifierItem", "/MenuBar"):
                        with self.assertRaisesRegex(WatcherError, "UnknownMethod|UnknownObject"):
                            watcher.call("item", "GetAll", at=(registration["sender"], path))
                self.assertEqual(host.proc.returncode, 0)
                # Nothing is delivered once the icon is gone.
                self.assertEqual(host.out.seen, ["backend sni"] + before + ["dropped", "ended"])


if __name__ == "__main__":
    unittest.main()
