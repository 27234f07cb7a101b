"""The web client's interaction in a real browser against the real server,
at a desktop's size (1280 x 800) and a phone's (390 x 844, touch), by
keyboard and mouse, with axe-core run in every state reached.

usage: browser_ui.py --server BINARY --axe AXE_MIN_JS

Checks: a folder slow to answer shown as being read, the list's focus ring, the selection announced (aria-selected and
aria-activedescendant), type-ahead, multi-select by Shift/Ctrl-click,
Shift+arrows and Ctrl+A, trash of many items and one undo putting them all
back, the row menu and the context menu (right click, the Menu key,
Shift+F10) with copy refused for many items, rename and copy through them
with the focus back on the list, copy progress in bytes and Clear finished,
Ctrl+L to a folder that is not there and its page with the way home,
trash of 25 items asked about first (Enter alone keeps them) and undone in one, a
failure shown above the list until dismissed, hidden items shown; sorting
by the headers (mouse, Enter, Space; aria-sort) and the filter, the chosen
item kept; items made, renamed and removed from outside shown as they
change; Download (the link's bytes and the saved file are the file's);
Properties by Alt+Enter and the context menu (Escape and Close give the
focus back); search under a folder, a result opening its folder; Copy
to…/Move to… through the folder picker, a taken name replaced (the old one
in the trash) or both kept for all; on the
phone: one "⋯" button per row of at least 44 px, names the row's width, no
sideways scrolling with the copy form open, the row menu as a sheet. Exits
77 (skipped) when Chromium or axe-core is missing.
"""
import argparse
import json
import hashlib
import os
import pwd
import shutil
import signal
import struct
import sys
import tempfile
import time
import urllib.parse
import urllib.request
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import chromium  # noqa: E402
from chromium import CHROMIUM, Browser  # noqa: E402
from page_actions import js, open_folder_row, row, row_selector  # noqa: E402

SKIPPED = 77
MENU = "document.getElementById('menu')"
GRID = "document.getElementById('files-grid')"
ITEM_MENU = ["open", "reveal", "rename", "copy-to", "move-to", "copy", "download", "properties", "trash"]
LISTED = "[...document.querySelectorAll('#files tr[data-path] .item-name')].map((n) => n.textContent)"


class Page:
    """The browser on the web client, with axe-core at hand."""

    def __init__(self, browser, axe_source):
        self.browser = browser
        self.axe_source = axe_source
        self.states = 0

    def accessible(self, state):
        """axe-core finds no violation in the page as it is now."""
        self.browser.evaluate("window.axe ? 0 : (() => { " + self.axe_source + "\n })()")
        violations = self.browser.evaluate("""axe.run(document, {resultTypes: ['violations']}).then((result) =>
            result.violations.map((v) => ({id: v.id, help: v.help,
                nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' ') + ': ' + n.failureSummary)})))""")
        assert not violations, f"axe-core in the state {state!r}:\n" + json.dumps(violations, indent=1)
        self.states += 1

    def selected(self):
        """The names of the selected rows, from what screen readers read."""
        return self.browser.evaluate("""[...document.querySelectorAll('#files tr[aria-selected="true"]')]
            .map((r) => r.querySelector('.item-name').textContent)""")

    def expect_selected(self, names, what):
        wanted = js(json.dumps(names, separators=(",", ":")))
        self.browser.wait_for(f"JSON.stringify([...document.querySelectorAll('#files tr[aria-selected=\"true\"]')]"
                              f".map((r) => r.querySelector('.item-name').textContent)) === {wanted}", what)

    def active_row_name(self):
        """The row aria-activedescendant names, as a screen reader hears it."""
        return self.browser.evaluate(f"""(() => {{ const id = {GRID}.getAttribute('aria-activedescendant');
            return id ? document.getElementById(id).querySelector('.item-name').textContent : null; }})()""")

    def focused(self):
        return self.browser.evaluate("document.activeElement.id || document.activeElement.className")

    def menu_open(self, entries_wanted):
        self.browser.wait_for(f"!{MENU}.hidden", "the menu opens")
        entries = self.browser.evaluate(f"""[...{MENU}.querySelectorAll('[role=menuitem]')].map((e) =>
            [e.dataset.command, e.getAttribute('aria-disabled') === 'true'])""")
        assert [entry[0] for entry in entries] == entries_wanted, entries
        assert self.browser.evaluate(f"{MENU}.contains(document.activeElement)"), "the focus is not in the menu"
        return dict(entries)


def make_home(work):
    home = os.path.join(work, "home")
    folder = os.path.join(home, "things")
    os.makedirs(os.path.join(folder, "inner"))
    for name in ("alpha.txt", "beta.txt", "gamma.txt", "delta.txt", "epsilon.txt", "zeta.txt", ".hidden-one"):
        with open(os.path.join(folder, name), "w") as out:
            out.write(name)
    with open(os.path.join(folder, "big.bin"), "wb") as out:
        out.write(os.urandom(8 << 20))
    return home, folder


def check_desktop(page, home, folder):
    browser = page.browser
    browser.resize(1280, 800)
    # A folder slow to answer shows that it is being read (its answer held back here).
    browser.evaluate("""(() => {
        const plain = window.fetch;
        window.qvRelease = null;
        window.fetch = async (...request) => {
            const answer = await plain(...request);
            if (String(request[0]).includes('/things&') && !window.qvReleased) {
                await new Promise((resolve) => { window.qvRelease = resolve; });
            }
            return answer;
        };
    })()""")
    open_folder_row(browser, folder)
    browser.wait_for(f"window.qvRelease && {GRID}.getAttribute('aria-busy') === 'true' && "
                     "getComputedStyle(document.getElementById('files-loading')).visibility === 'visible'",
                     "a slow folder shows it is being read")
    page.accessible("a folder being read")
    browser.evaluate("window.qvReleased = true; window.qvRelease()")
    browser.wait_for(row(os.path.join(folder, "zeta.txt")), "the folder's items show")
    assert browser.evaluate("document.getElementById('files-loading').hidden"), "still shown as being read"
    page.accessible("a folder listed")
    names = ["inner", "alpha.txt", "beta.txt", "big.bin", "delta.txt", "epsilon.txt", "gamma.txt", "zeta.txt"]
    assert browser.evaluate("[...document.querySelectorAll('#files tr[data-path] .item-name')].map((n) => "
                            "n.textContent)") == names

    # A click selects and focuses the list; the row the keyboard is on has a ring.
    browser.click(row_selector(os.path.join(folder, "alpha.txt")) + " td.size")
    page.expect_selected(["alpha.txt"], "a click selects")
    assert page.focused() == "files-grid"
    ring = browser.evaluate("getComputedStyle(document.querySelector('#files tr.cursor')).outlineStyle")
    assert ring != "none", "the focused row shows no ring"
    assert page.active_row_name() == "alpha.txt"

    # Type-ahead: letters go to the next name beginning with them.
    browser.press("g")
    page.expect_selected(["gamma.txt"], "typing g selects gamma.txt")
    browser.evaluate("new Promise((done) => setTimeout(done, 1100))")
    browser.press("b")
    browser.press("i")
    page.expect_selected(["big.bin"], "typing bi selects big.bin")
    assert page.active_row_name() == "big.bin"

    # Shift+click and Ctrl+click choose several; Shift+arrows too.
    browser.click(row_selector(os.path.join(folder, "alpha.txt")) + " td.size")
    browser.click(row_selector(os.path.join(folder, "delta.txt")) + " td.size", modifiers=Browser.SHIFT)
    browser.click(row_selector(os.path.join(folder, "zeta.txt")) + " td.size", modifiers=Browser.CONTROL)
    page.expect_selected(["alpha.txt", "beta.txt", "big.bin", "delta.txt", "zeta.txt"], "Shift and Ctrl click")
    page.accessible("several items selected")
    browser.press("Home")
    browser.press("ArrowDown", Browser.SHIFT)
    browser.press("ArrowDown", Browser.SHIFT)
    page.expect_selected(["inner", "alpha.txt", "beta.txt"], "Shift+arrows extend")

    # The context menu by Shift+F10: copy is refused for many items; Escape gives the focus back.
    browser.press("F10", Browser.SHIFT)
    entries = page.menu_open(ITEM_MENU)
    assert entries["copy"] and entries["rename"] and not entries["trash"], entries
    page.accessible("the context menu for several items")
    browser.press("Escape")
    browser.wait_for(f"{MENU}.hidden && document.activeElement === {GRID}", "the menu closes, the list has the focus")

    # Trash of many items, one undo putting them all back.
    browser.click(row_selector(os.path.join(folder, "beta.txt")) + " td.size")
    browser.click(row_selector(os.path.join(folder, "epsilon.txt")) + " td.size", modifiers=Browser.SHIFT)
    trashed = ["beta.txt", "big.bin", "delta.txt", "epsilon.txt"]
    page.expect_selected(trashed, "four items chosen")
    browser.press("Delete")
    browser.wait_for(" && ".join(f"!{row(os.path.join(folder, name))}" for name in trashed), "the four items go")
    assert not any(os.path.exists(os.path.join(folder, name)) for name in trashed)
    assert sorted(os.listdir(folder)) == [".hidden-one", "alpha.txt", "gamma.txt", "inner", "zeta.txt"]
    assert page.selected() == [], "an item the user did not choose is selected"
    assert page.focused() == "files-grid", "the focus left the list after the trash"
    browser.wait_for("document.getElementById('notice-text').textContent.includes('4 items')", "the notice counts them")
    page.accessible("items trashed, undo offered")
    browser.press("z", Browser.CONTROL)
    browser.wait_for(" && ".join(row(os.path.join(folder, name)) for name in trashed), "all four are back")
    for name in trashed[:1] + trashed[2:]:
        assert open(os.path.join(folder, name)).read() == name
    page.expect_selected(trashed, "the items put back are selected")

    # The row menu with the mouse: rename, the focus back on the list.
    browser.click(row_selector(os.path.join(folder, "gamma.txt")) + " button.more")
    page.menu_open(ITEM_MENU)
    page.expect_selected(["gamma.txt"], "the row menu chooses its row")
    browser.click("#menu [data-command=rename]")
    browser.wait_for("document.activeElement.id === 'name-input'", "the rename form has the focus")
    browser.evaluate("document.getElementById('name-input').value = ''")
    browser.type_text("a/b")
    browser.press("Enter")
    browser.wait_for("!document.getElementById('name-problem').hidden", "the form says why the name cannot be")
    page.accessible("a name refused in the form")
    browser.evaluate("document.getElementById('name-input').value = ''")
    browser.type_text("gamma two.txt")
    browser.press("Enter")
    renamed = os.path.join(folder, "gamma two.txt")
    browser.wait_for(row(renamed), "the renamed item shows")
    assert open(renamed).read() == "gamma.txt"
    page.expect_selected(["gamma two.txt"], "the renamed item is selected")
    assert page.focused() == "files-grid"

    # The context menu by right click, and by the Menu key: copy with its progress.
    browser.click(row_selector(os.path.join(folder, "big.bin")) + " td.time", button="right")
    page.menu_open(ITEM_MENU)
    page.expect_selected(["big.bin"], "a right click chooses its row")
    browser.press("Escape")
    browser.press("ContextMenu")
    page.menu_open(ITEM_MENU)
    for _ in range(ITEM_MENU.index("copy")):
        browser.press("ArrowDown")
    browser.wait_for("document.activeElement.dataset.command === 'copy'", "the arrows move in the menu")
    browser.press("Enter")
    browser.wait_for("document.activeElement.id === 'copy-target'", "the copy form has the focus")
    page.accessible("the copy form")
    browser.press("Enter")
    browser.wait_for("document.querySelector('#jobs li.job')?.dataset.state === 'success'", "the copy is done")
    assert open(os.path.join(folder, "big copy.bin"), "rb").read() == open(os.path.join(folder, "big.bin"), "rb").read()
    words = browser.evaluate("document.querySelector('#jobs li.job .job-state').textContent")
    assert words == "Done", words
    page.accessible("a copy done")
    browser.click("#jobs-clear")
    browser.wait_for("!document.querySelector('#jobs li.job') && document.getElementById('jobs-clear').hidden",
                     "Clear finished clears it")

    # A failure shows above the list and stays until dismissed.
    os.remove(os.path.join(folder, "zeta.txt"))
    browser.click(row_selector(os.path.join(folder, "zeta.txt")) + " td.size")
    errors = len(browser.errors)
    browser.press("Delete")
    alert = "document.getElementById('files-alert')"
    browser.wait_for(f"!{alert}.hidden && {alert}.textContent.includes('zeta.txt')", "the failure shows in place")
    browser.evaluate("new Promise((done) => setTimeout(done, 9000))")
    assert browser.evaluate(f"!{alert}.hidden"), "the failure went by itself"
    page.accessible("a failure shown")
    browser.evaluate(f"{alert}.querySelector('.alert-dismiss').focus()")
    browser.press("Enter")
    browser.wait_for(f"{alert}.hidden && document.activeElement === {GRID}", "dismissed, the focus back on the list")
    del browser.errors[errors:]

    # Hidden items shown keep their contrast; Ctrl+A chooses all.
    browser.click("#show-hidden")
    browser.wait_for(row(os.path.join(folder, ".hidden-one")), "the hidden item shows")
    page.accessible("hidden items shown")
    browser.evaluate(f"{GRID}.focus()")
    browser.press("a", Browser.CONTROL)
    browser.wait_for("document.querySelectorAll('#files tr[aria-selected=\"true\"]').length === "
                     "document.querySelectorAll('#files tr[data-path]').length", "Ctrl+A selects all")
    browser.click("#show-hidden")
    browser.wait_for(f"!{row(os.path.join(folder, '.hidden-one'))}", "the hidden item is hidden again")

    # Ctrl+L to a folder that is not there: a page of its own, the way home.
    browser.evaluate(f"{GRID}.focus()")
    browser.press("l", Browser.CONTROL)
    browser.wait_for("document.activeElement.id === 'path-input'", "Ctrl+L asks for a path")
    browser.evaluate("document.getElementById('path-input').value = ''")
    browser.type_text(os.path.join(home, "not", "here"))
    browser.press("Enter")
    browser.wait_for("!document.getElementById('folder-problem').hidden && "
                     "document.activeElement.id === 'problem-home'", "the missing folder's page shows")
    assert browser.evaluate("document.getElementById('new-folder').disabled"), "New folder is offered nowhere"
    page.accessible("a missing folder")
    browser.press("Enter")
    browser.wait_for(f"{row(folder)} && document.activeElement === {GRID}", "Home is open, the list has the focus")
    del browser.errors[errors:]

    # Many items go to the trash only once confirmed (Enter alone does not), and one undo brings all back.
    lots = os.path.join(home, "lots")
    os.makedirs(lots)
    names = [f"item {number:02d}.txt" for number in range(25)]
    for name in names:
        with open(os.path.join(lots, name), "w") as out:
            out.write(name)
    browser.click("#home")
    open_folder_row(browser, lots)
    browser.wait_for(row(os.path.join(lots, names[-1])), "the 25 items show")
    browser.evaluate(f"{GRID}.focus()")
    browser.press("a", Browser.CONTROL)
    browser.wait_for("document.querySelectorAll('#files tr[aria-selected=\"true\"]').length === 25", "all chosen")
    browser.press("Delete")
    form = "document.getElementById('name-form')"
    browser.wait_for(f"!{form}.hidden && {form}.dataset.action === 'move to trash' && "
                     "document.activeElement.id === 'name-cancel'", "the page asks first, the focus on Close")
    page.accessible("asked before trashing many")
    browser.press("Enter")
    browser.wait_for(f"{form}.hidden && document.activeElement === {GRID}", "Close keeps them")
    assert sorted(os.listdir(lots)) == names
    browser.press("Delete")
    browser.wait_for(f"!{form}.hidden", "the page asks again")
    browser.click("#name-submit")
    browser.wait_for(f"!{row(os.path.join(lots, names[0]))} && document.getElementById('files-empty').hidden === false",
                     "the 25 items go")
    assert os.listdir(lots) == []
    browser.press("z", Browser.CONTROL)
    browser.wait_for("document.querySelectorAll('#files tr[aria-selected=\"true\"]').length === 25",
                     "one undo brings the 25 back, chosen")
    assert sorted(os.listdir(lots)) == names
    browser.click("#home")
    browser.wait_for(row(folder), "Home is open again")
    print("desktop: focus ring, type-ahead, multi-select, trash and undo of many, menus, rename, copy, "
          "failure in place, Ctrl+A, Ctrl+L, the missing folder's page")


def make_sorting_folder(home):
    """Three files whose orders by name, size, time and type all differ, and a folder."""
    folder = os.path.join(home, "sorting")
    os.makedirs(os.path.join(folder, "sub"))
    for name, size, modified in (("one.txt", 3000, 2000), ("two.png", 1000, 3000), ("three.json", 2000, 1000)):
        path = os.path.join(folder, name)
        with open(path, "wb") as out:
            out.write(os.urandom(size))
        os.utime(path, (modified, modified))
    write_thumbnail(home, os.path.join(folder, "two.png"), 3000)
    return folder


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_thumbnail(home, path, modified):
    """The desktop's thumbnail of path (a 2 x 2 red PNG) in the cache the server reads."""
    uri = "file://" + urllib.parse.quote(path)
    folder = os.path.join(home, ".cache", "thumbnails", "normal")
    os.makedirs(folder, exist_ok=True)
    pixels = zlib.compress(b"".join(b"\0" + b"\xff\0\0" * 2 for _ in range(2)))
    with open(os.path.join(folder, hashlib.md5(uri.encode()).hexdigest() + ".png"), "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0))
                  + png_chunk(b"tEXt", b"Thumb::URI\0" + uri.encode())
                  + png_chunk(b"tEXt", b"Thumb::MTime\0" + str(modified).encode())
                  + png_chunk(b"IDAT", pixels) + png_chunk(b"IEND", b""))


def expect_listed(browser, names, what):
    wanted = js(json.dumps(names, separators=(",", ":")))
    browser.wait_for(f"JSON.stringify({LISTED}) === {wanted}", what)


def check_properties(page, folder, dialog):
    """The open Properties dialog of one.txt, then a folder's by the context menu."""
    browser = page.browser
    shown = browser.evaluate(f"Object.fromEntries([...{dialog}.querySelectorAll('dt')].map((t) => "
                             "[t.textContent, t.nextElementSibling.textContent]))")
    info = os.stat(os.path.join(folder, "one.txt"))
    assert shown["Size"] == "3.0 kB (3,000 bytes)", shown
    assert shown["Owner"].startswith(pwd.getpwuid(info.st_uid).pw_name), shown
    assert shown["Permissions"].endswith(f"({info.st_mode & 0o7777:04o})"), shown
    assert shown["Location"] == folder and "Free space" in shown and "Modified" in shown, shown
    page.accessible("the properties dialog")
    browser.press("Escape")
    browser.wait_for(f"!{dialog}.open && document.activeElement === {GRID}", "Escape closes it, the list has the focus")
    browser.click(row_selector(os.path.join(folder, "sub")) + " td.time", button="right")
    page.menu_open(ITEM_MENU)
    browser.click("#menu [data-command=properties]")
    browser.wait_for(f"{dialog}.open", "the folder's properties show")
    assert "Contains" in browser.evaluate(f"{dialog}.textContent")
    browser.click("#properties .dialog-close")
    browser.wait_for(f"!{dialog}.open && document.activeElement === {GRID}", "Close gives the focus back")


def check_folder_tools(page, home, downloads):
    """Sort by the headers, the filter, the live folder, Download and Properties."""
    browser = page.browser
    folder = make_sorting_folder(home)
    browser.click("#home")
    open_folder_row(browser, folder)
    expect_listed(browser, ["sub", "one.txt", "three.json", "two.png"], "the folder by name")
    # The image's thumbnail from the desktop's cache shows beside its name (through a signed link); others have none.
    thumb = row(os.path.join(folder, "two.png")) + ".querySelector('img.thumb')"
    browser.wait_for(f"!{thumb}.hidden && {thumb}.naturalWidth === 2 && {thumb}.src.includes('zkf_link=')",
                     "the image's thumbnail shows")
    assert browser.evaluate(f"{row(os.path.join(folder, 'one.txt'))}.querySelector('img.thumb').hidden")
    sorts = "[...document.querySelectorAll('#files-head th[data-sort]')].map((h) => h.getAttribute('aria-sort'))"
    assert browser.evaluate(sorts) == ["ascending", "none", "none", "none"]

    # Sort by a header's click; again turns it around; the chosen item stays chosen and under the cursor.
    browser.click(row_selector(os.path.join(folder, "two.png")) + " td.size")
    browser.click("#files-head button[data-sort=size]")
    expect_listed(browser, ["sub", "two.png", "three.json", "one.txt"], "sorted by size")
    assert browser.evaluate(sorts) == ["none", "ascending", "none", "none"]
    browser.click("#files-head button[data-sort=size]")
    expect_listed(browser, ["sub", "one.txt", "three.json", "two.png"], "sorted by size, largest first")
    assert browser.evaluate(sorts) == ["none", "descending", "none", "none"]
    page.expect_selected(["two.png"], "the chosen item stays chosen after a sort")
    assert page.active_row_name() == "two.png"
    page.accessible("sorted by size, largest first")
    # By keyboard: Enter and Space on the headers' buttons.
    browser.evaluate("document.querySelector('#files-head button[data-sort=modified]').focus()")
    browser.press("Enter")
    expect_listed(browser, ["sub", "three.json", "one.txt", "two.png"], "sorted by time (Enter)")
    browser.evaluate("document.querySelector('#files-head button[data-sort=type]').focus()")
    browser.press(" ")
    expect_listed(browser, ["sub", "three.json", "two.png", "one.txt"], "sorted by type (Space)")
    assert browser.evaluate(sorts) == ["none", "none", "none", "ascending"]
    browser.click("#files-head button[data-sort=name]")
    expect_listed(browser, ["sub", "one.txt", "three.json", "two.png"], "by name again")

    # The filter: names holding the text, case ignored, the chosen item kept; Escape shows all; Enter goes to the list.
    browser.click(row_selector(os.path.join(folder, "one.txt")) + " td.size")
    browser.click("#filter-input")
    browser.type_text("ON")
    expect_listed(browser, ["one.txt", "three.json"], "the filter keeps names holding 'on'")
    page.expect_selected(["one.txt"], "the chosen item stays chosen while filtered")
    page.accessible("a filtered folder")
    browser.type_text("zz")
    browser.wait_for("!document.getElementById('files-empty').hidden && document.getElementById('files-empty')"
                     ".textContent.includes('ONzz')", "a filter that leaves nothing says so")
    browser.press("Escape")
    expect_listed(browser, ["sub", "one.txt", "three.json", "two.png"], "Escape shows all again")
    browser.type_text("two")
    expect_listed(browser, ["two.png"], "filtered to two")
    browser.press("Enter")
    browser.wait_for(f"document.activeElement === {GRID}", "Enter in the filter goes to the list")
    browser.press("Escape", 0)
    browser.evaluate("document.getElementById('filter-input').value = ''; "
                     "document.getElementById('filter-input').dispatchEvent(new Event('input'))")
    expect_listed(browser, ["sub", "one.txt", "three.json", "two.png"], "the filter emptied")

    # The live folder: items made, renamed and removed from outside show, the selection kept.
    browser.click(row_selector(os.path.join(folder, "three.json")) + " td.size")
    started = time.monotonic()
    with open(os.path.join(folder, "fresh.txt"), "w") as out:
        out.write("new")
    expect_listed(browser, ["sub", "fresh.txt", "one.txt", "three.json", "two.png"], "a file made outside shows")
    print(f"live folder: a file made outside listed after {time.monotonic() - started:.2f} s")
    page.expect_selected(["three.json"], "the chosen item stays chosen as the folder changes")
    os.rename(os.path.join(folder, "fresh.txt"), os.path.join(folder, "zz-renamed.txt"))
    expect_listed(browser, ["sub", "one.txt", "three.json", "two.png", "zz-renamed.txt"], "a rename outside shows")
    os.remove(os.path.join(folder, "zz-renamed.txt"))
    expect_listed(browser, ["sub", "one.txt", "three.json", "two.png"], "a removal outside shows")
    page.expect_selected(["three.json"], "still chosen")

    # Download: the row menu's link is the file's bytes, named by the server; folders are refused.
    browser.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads}, session=False)
    browser.click(row_selector(os.path.join(folder, "sub")) + " button.more")
    assert page.menu_open(ITEM_MENU)["download"], "a folder is offered for download (the server refuses it)"
    browser.press("Escape")
    browser.click(row_selector(os.path.join(folder, "one.txt")) + " button.more")
    entries = page.menu_open(ITEM_MENU)
    assert not entries["download"] and not entries["properties"], entries
    browser.click("#menu [data-command=download]")
    browser.wait_for("document.getElementById('download-link').href.includes('zkf_link=')", "a signed link is made")
    link = browser.evaluate("document.getElementById('download-link').href")
    assert "/files/content?path=" in link, link
    with urllib.request.urlopen(link) as answer:
        body = answer.read()
        disposition = answer.headers["Content-Disposition"]
    assert body == open(os.path.join(folder, "one.txt"), "rb").read(), "the link's bytes are not the file's"
    assert 'filename="one.txt"' in disposition, disposition
    saved = os.path.join(downloads, "one.txt")
    deadline = time.monotonic() + 30
    while not (os.path.exists(saved) and os.path.getsize(saved) == 3000) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert open(saved, "rb").read() == body, "the browser did not save the file"
    page.accessible("a download started")

    # Properties by Alt+Enter: the dialog has the focus; Escape closes it and gives the focus back.
    browser.click(row_selector(os.path.join(folder, "one.txt")) + " td.size")
    browser.press("Enter", Browser.ALT)
    dialog = "document.getElementById('properties')"
    browser.wait_for(f"{dialog}.open && {dialog}.contains(document.activeElement)", "the properties show")
    check_properties(page, folder, dialog)

    # Search under the folder for the filter's text: results as found; one opens its folder, chosen.
    deep = os.path.join(folder, "sub", "deeper")
    os.makedirs(deep)
    for path in (os.path.join(folder, "sub", "needle-1.txt"), os.path.join(deep, "Needle-2.txt")):
        with open(path, "w") as out:
            out.write("n")
    browser.click("#filter-input")
    browser.type_text("needle")
    browser.click("#search-start")
    browser.wait_for("document.getElementById('search-status').textContent === '2 items found.'", "the search ends")
    found = browser.evaluate("[...document.querySelectorAll('#search-results button')].map((b) => b.dataset.path)")
    assert sorted(found) == sorted([os.path.join(folder, "sub", "needle-1.txt"), os.path.join(deep, "Needle-2.txt")]), found
    page.accessible("search results")
    browser.click("#search-results button[data-path=" + json.dumps(os.path.join(deep, "Needle-2.txt")) + "]")
    browser.wait_for(row(os.path.join(deep, "Needle-2.txt")), "a result opens its folder")
    page.expect_selected(["Needle-2.txt"], "the result is chosen")
    assert browser.evaluate("document.getElementById('filter-input').value") == ""
    browser.click("#search-close")
    browser.wait_for("document.getElementById('search-panel').hidden", "the results close")
    browser.click("#breadcrumbs button[data-path=" + json.dumps(folder) + "]")
    expect_listed(browser, ["sub", "one.txt", "three.json", "two.png"], "back in the folder")

    # The phone: the sort menu instead of the headers, a filter of 44 px.
    browser.resize(390, 844, mobile=True)
    browser.wait_for("getComputedStyle(document.getElementById('sort-select')).display !== 'none'",
                     "the phone shows the sort menu")
    assert browser.evaluate("document.getElementById('filter-input').getBoundingClientRect().height") >= 44
    browser.evaluate("document.getElementById('sort-select').focus()")
    browser.press("ArrowDown")
    expect_listed(browser, ["sub", "two.png", "three.json", "one.txt"], "the sort menu's next order (Z to A)")
    page.accessible("the phone's sort menu")
    browser.evaluate("const s = document.getElementById('sort-select'); s.value = 'name'; "
                     "s.dispatchEvent(new Event('change'))")
    expect_listed(browser, ["sub", "one.txt", "three.json", "two.png"], "by name again")
    browser.resize(1280, 800)
    browser.click("#home")
    print("folder tools: sort by headers and the phone's menu, filter, live folder, download, properties")


def check_transfers(page, home):
    """Copy to… of three items (a folder among them) into a folder chosen in the picker, a taken
    name replaced (the old one in the trash); Move to… of two with "keep both" for all."""
    browser = page.browser
    folder = os.path.join(home, "moving")
    dest = os.path.join(folder, "dest")
    os.makedirs(os.path.join(folder, "dir"))
    os.makedirs(dest)
    for path, text in (("a.txt", "new a"), ("b.txt", "b"), ("dir/inner.txt", "inner"), ("dest/a.txt", "old a")):
        with open(os.path.join(folder, path), "w") as out:
            out.write(text)
    open_folder_row(browser, folder)
    expect_listed(browser, ["dest", "dir", "a.txt", "b.txt"], "the folder to copy from")
    picker, conflict = "document.getElementById('picker')", "document.getElementById('conflict')"
    newest_job = "document.querySelector('#jobs li.job')"

    browser.click(row_selector(os.path.join(folder, "a.txt")) + " td.size")
    browser.click(row_selector(os.path.join(folder, "b.txt")) + " td.size", modifiers=Browser.CONTROL)
    browser.click(row_selector(os.path.join(folder, "dir")) + " td.size", modifiers=Browser.CONTROL)
    browser.click(row_selector(os.path.join(folder, "b.txt")) + " td.time", button="right")
    page.menu_open(ITEM_MENU)
    browser.click("#menu [data-command=copy-to]")
    browser.wait_for(f"{picker}.open && {picker}.querySelector('.picker-at').textContent === {js(folder)}",
                     "the folder picker opens where the list is")
    assert browser.evaluate(f"{picker}.querySelector('h2').textContent") == "Copy 3 items to"
    # The folders of the folder, without the chosen one (it cannot go into itself).
    assert browser.evaluate(f"[...{picker}.querySelectorAll('.picker-folders button')].map((b) => b.textContent)") \
        == ["dest"]
    assert browser.evaluate(f"{picker}.contains(document.activeElement)"), "the focus is not in the picker"
    page.accessible("the folder picker")
    browser.press("Enter")
    browser.wait_for(f"{picker}.querySelector('.picker-at').textContent === {js(dest)} && "
                     f"!{picker}.querySelector('.picker-empty').hidden", "Enter opens the folder in the picker")
    browser.wait_for(f"document.activeElement === {picker}.querySelector('.picker-go')", "no folders: Copy here")
    browser.press("Enter")
    browser.wait_for(f"!{picker}.open && {conflict}.open", "the taken name is asked about")
    question = browser.evaluate(f"{conflict}.textContent")
    assert "a.txt" in question and dest in question and "trash" in question, question
    assert browser.evaluate("document.activeElement.dataset.choice") == "skip", "the focus is not on Skip"
    page.accessible("the question of a taken name")
    browser.click("#conflict [data-choice=replace]")
    browser.wait_for(f"{newest_job} && {newest_job}.dataset.state === 'success'", "the copy ends")
    state = browser.evaluate(f"{newest_job}.textContent")
    assert "1 replaced" in state and "trash" in state, state
    browser.wait_for(f"!{conflict}.open && document.activeElement === {GRID}", "the focus is back on the list")
    assert open(os.path.join(dest, "a.txt")).read() == "new a"
    assert open(os.path.join(dest, "dir", "inner.txt")).read() == "inner"
    assert sorted(os.listdir(folder)) == ["a.txt", "b.txt", "dest", "dir"], "a copy took its sources away"
    trashed = os.path.join(home, ".local", "share", "Trash", "files", "a.txt")
    assert open(trashed).read() == "old a", "the replaced item is not in the trash"

    # Move to…, by keyboard from the context menu; "keep both" for all answers the second question too.
    browser.click(row_selector(os.path.join(folder, "a.txt")) + " td.size")
    browser.click(row_selector(os.path.join(folder, "b.txt")) + " td.size", modifiers=Browser.CONTROL)
    browser.press("F10", Browser.SHIFT)
    page.menu_open(ITEM_MENU)
    browser.click("#menu [data-command=move-to]")
    browser.wait_for(f"{picker}.open && {picker}.querySelectorAll('.picker-folders button').length === 2",
                     "the picker lists dest and dir")
    assert browser.evaluate(f"{picker}.querySelector('.picker-go').textContent") == "Move here"
    browser.click("#picker .picker-folders button[data-path=" + json.dumps(dest) + "]")
    browser.wait_for(f"{picker}.querySelector('.picker-at').textContent === {js(dest)}", "dest is open in the picker")
    browser.click("#picker .picker-go")
    browser.wait_for(f"{conflict}.open", "the first taken name is asked about")
    browser.click("#conflict .conflict-all")
    browser.click("#conflict [data-choice=keep-both]")
    browser.wait_for(f"{newest_job}.dataset.state === 'success' && {newest_job}.textContent.includes('b.txt') === false",
                     "the move ends")
    assert not browser.evaluate(f"{conflict}.open"), "asked again after an answer for all"
    assert sorted(os.listdir(dest)) == ["a (2).txt", "a.txt", "b (2).txt", "b.txt", "dir"], os.listdir(dest)
    assert open(os.path.join(dest, "a (2).txt")).read() == "new a"
    expect_listed(browser, ["dest", "dir"], "the moved items left the list")

    # On a phone the picker fits the screen and its buttons are big enough to tap; Escape cancels.
    browser.resize(390, 844, mobile=True)
    browser.click(row_selector(dest) + " button.more")
    page.menu_open(ITEM_MENU)
    browser.click("#menu [data-command=copy-to]")
    browser.wait_for(f"{picker}.open && {picker}.querySelectorAll('.picker-folders button').length === 1",
                     "the picker opens on the phone")
    sizes = browser.evaluate(f"[...{picker}.querySelectorAll('button')].map((b) => "
                             "Math.min(b.getBoundingClientRect().height, b.getBoundingClientRect().width))")
    assert min(sizes) >= 44, sizes
    assert browser.evaluate(f"{picker}.getBoundingClientRect().right") <= 390
    assert browser.evaluate("document.documentElement.scrollWidth") <= 390, "the page scrolls sideways"
    page.accessible("the folder picker on a phone")
    browser.press("Escape")
    browser.wait_for(f"!{picker}.open", "Escape closes the picker")
    assert sorted(os.listdir(dest)) == ["a (2).txt", "a.txt", "b (2).txt", "b.txt", "dir"], "a cancelled pick acted"
    browser.resize(1280, 800)
    browser.click("#home")
    print("transfers: copy of three into a picked folder, a name replaced (old one in the trash), "
          "move of two with keep both for all")


def check_phone(page, home, folder, screenshots):
    browser = page.browser
    browser.resize(390, 844, mobile=True)
    open_folder_row(browser, folder)
    browser.wait_for(row(os.path.join(folder, "alpha.txt")), "the folder shows on the phone")
    page.accessible("a folder on a phone")
    sizes = browser.evaluate("""[...document.querySelectorAll('#files tr[data-path]')].map((r) => {
        const buttons = r.querySelectorAll('button');
        const more = r.querySelector('button.more').getBoundingClientRect();
        return [buttons.length, more.width, more.height, r.querySelector('.item-name').getBoundingClientRect().width];
    })""")
    for count, width, height, name_width in sizes:
        assert count == 1 and width >= 44 and height >= 44, sizes
        assert name_width >= 250, f"a name is {name_width} px wide"
    assert browser.evaluate("document.documentElement.scrollWidth") <= 390, "the page scrolls sideways"

    # The row menu is a sheet; a tap on Move to trash, then Undo.
    alpha = os.path.join(folder, "alpha.txt")
    browser.click(row_selector(alpha) + " button.more")
    page.menu_open(ITEM_MENU)
    heights = browser.evaluate(f"[...{MENU}.querySelectorAll('[role=menuitem]')].map((e) => "
                               "e.getBoundingClientRect().height)")
    assert min(heights) >= 44, heights
    page.accessible("the row menu on a phone")
    browser.screenshot(os.path.join(screenshots, "web-client-menu-390x844.png"), 390, 844, mobile=True)
    browser.click("#menu [data-command=trash]")
    browser.wait_for(f"!{row(alpha)}", "the item goes to the trash")
    assert not os.path.exists(alpha)
    browser.click("#notice-action")
    browser.wait_for(row(alpha), "Undo puts it back")
    assert open(alpha).read() == "alpha.txt"

    # The copy form fits the screen.
    browser.click(row_selector(alpha) + " button.more")
    page.menu_open(ITEM_MENU)
    browser.click("#menu [data-command=copy]")
    browser.wait_for("!document.getElementById('copy-form').hidden", "the copy form shows")
    assert browser.evaluate("document.documentElement.scrollWidth") <= 390, "the copy form scrolls the page sideways"
    assert browser.evaluate("document.getElementById('files-scroller').scrollWidth <= "
                            "document.getElementById('files-scroller').clientWidth"), "the list scrolls sideways"
    page.accessible("the copy form on a phone")
    browser.click("#copy-dismiss")
    browser.resize(1280, 800)
    print("phone: one 44 px menu button per row, full-width names, the row menu as a sheet, trash and undo, "
          "no sideways scrolling")


def run(arguments):
    axe_source = open(arguments.axe).read()
    work = tempfile.mkdtemp(prefix="qv-ui-")
    home, folder = make_home(work)
    runtime = os.path.join(work, "runtime")
    screenshots = arguments.screenshots or work
    os.makedirs(screenshots, exist_ok=True)
    server, url = chromium.start_server(arguments.server, home, runtime)
    browser = Browser(os.path.join(work, "profile"))
    try:
        browser.call("Page.navigate", {"url": url})
        browser.wait_for("location.href.startsWith('http') && document.readyState === 'complete'", "the page loads")
        browser.wait_for("document.getElementById('connection').dataset.state === 'running'", "the page connects")
        browser.wait_for(row(folder), "the home folder is listed")
        page = Page(browser, axe_source)
        check_desktop(page, home, folder)
        check_folder_tools(page, home, os.path.join(work, "downloads"))
        check_transfers(page, home)
        check_phone(page, home, folder, screenshots)
        assert not browser.errors, f"console errors: {browser.errors}"
        print(f"axe-core found no violation in {page.states} states")
    finally:
        browser.close()
        server.send_signal(signal.SIGINT)
        output, _ = server.communicate(timeout=60)
        shutil.rmtree(work, ignore_errors=True)
    assert server.returncode == 0, f"the server ended with {server.returncode}:\n{output}"
    print("web client interaction: passed")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--axe", required=True)
    parser.add_argument("--screenshots")
    arguments = parser.parse_args()
    if not os.path.exists(CHROMIUM):
        print("SKIPPED: chromium is not installed (scripts/install-deps scripts/test-packages.txt)")
        sys.exit(SKIPPED)
    if not os.path.exists(arguments.axe):
        print("SKIPPED: axe-core is not installed (scripts/install-web-tools)")
        sys.exit(SKIPPED)
    run(arguments)


main()
