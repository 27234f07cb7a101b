"""The web client in a real browser against the real server.

usage: browser_e2e.py --server BINARY --screenshots FOLDER [--docs FOLDER]

Starts quorvane-server with a temporary HOME and Debian's headless Chromium,
drives the page through the DevTools protocol and checks: the page loads
without console errors, lists the volumes, browses into a folder, copies a
20 MiB file with the progress bar reaching 100 %, and cancels a second copy
(no partial file stays); a copy the server stops as it shuts down says so.
Every file action on real files, from the keyboard and the rows' menus:
open and show (through a desktop application of the
test's own), rename (a taken name replaced only when confirmed), move to the
trash and undo, new folder, each refusal showing the server's reason; the
keyboard selection in a folder of 100,000 items. Where the test runs as root
and may make a private mount namespace, it mounts a labelled ext4 image there
and sees the volume appear in the panel and go again, without a reload, and
ejects a loop-mounted image from its card (refused with the system's reason
while a file on it is open). Screenshots at 1920 x 1080, 1280 x 800 and
390 x 844 go to the screenshots folder (and to the --docs folder when given). Exits 77
(skipped) when Chromium is not installed.
"""
import argparse
import filecmp
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import chromium  # noqa: E402
from chromium import CHROMIUM, Browser  # noqa: E402
from page_actions import copy_in_page, js, open_folder_row, row, row_command  # noqa: E402

SKIPPED = 77
NAMESPACE_FLAG = "QV_BROWSER_TEST_IN_NAMESPACE"


def start_server(binary, home, runtime):
    """The real server for the page. Its desktop is the home's: no session
    bus, no file manager, and the recorder (see install_recorder) as the
    application for text and folders."""
    return chromium.start_server(binary, home, runtime, environment={
        "XDG_DATA_HOME": os.path.join(home, ".local/share"), "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_DIRS": "/usr/share", "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(runtime, "no-bus")})


def check_untidy_names(browser, home):
    """Names with control bytes, a newline or bytes that are not UTF-8 list, and one copies."""
    folder = os.path.join(home, "untidy")
    os.makedirs(folder)
    for name in (b"\xff.bin", b"a\x01b.txt", b"new\nline.txt"):
        with open(os.path.join(os.fsencode(folder), name), "wb") as out:
            out.write(b"untidy " + name)
    browser.evaluate("[...document.querySelectorAll('.crumb')].find((c) => c.textContent === 'home').click()")
    browser.wait_for(row(folder), "the new folder is listed")
    open_folder_row(browser, folder)
    browser.wait_for("document.querySelectorAll('#files tr.file').length === 3", "the untidy names are listed")
    source = os.path.join(folder, "\ufffd.bin")
    job = copy_in_page(browser, source, os.path.join(folder, "copied.bin"))
    browser.wait_for(f"document.querySelector('#jobs li[data-job=\"{job}\"]').dataset.state === 'success'",
                     "the file whose name is not UTF-8 is copied")
    with open(os.path.join(folder, "copied.bin"), "rb") as copied:
        assert copied.read() == b"untidy \xff.bin", "the copy differs from its source"
    browser.evaluate("[...document.querySelectorAll('.crumb')].find((c) => c.textContent === 'home').click()")
    browser.wait_for(row(folder), "the home folder is listed again")
    print("untidy names listed and copied")


def check_large_folder(browser, home):
    """A folder of 100,000 items: its first rows show, scrolling never freezes the page."""
    folder = os.path.join(home, "many")
    os.makedirs(folder)
    for number in range(100000):
        open(os.path.join(folder, "%06d" % number), "w").close()
    browser.evaluate("[...document.querySelectorAll('.crumb')].find((c) => c.textContent === 'home').click()")
    browser.wait_for(row(folder), "the new folder is listed")
    # Frames keep coming while the list opens and scrolls: the longest gap between two tells a freeze.
    browser.evaluate("""(() => {
        window.qvLongestFrame = 0;
        let last = performance.now();
        const tick = (now) => { window.qvLongestFrame = Math.max(window.qvLongestFrame, now - last); last = now;
                                window.requestAnimationFrame(tick); };
        window.requestAnimationFrame(tick);
        window.qvOpened = performance.now();
    })()""")
    open_folder_row(browser, folder)
    first = row(os.path.join(folder, "000000"))
    browser.wait_for(f"{first} && (window.qvShown = window.qvShown || performance.now())", "the first items show")
    shown = browser.evaluate("window.qvShown - window.qvOpened")
    # How fast they show is bench/webclient's business (printed below); this
    # build runs under the sanitizers.
    scroller = "document.getElementById('files-scroller')"
    for fraction, expected in ((0.5, 50000), (1.0, 99999), (0.25, 25000), (0.0, 0)):
        browser.evaluate(f"{scroller}.scrollTop = {fraction} * ({scroller}.scrollHeight - {scroller}.clientHeight)")
        near = " || ".join(row(os.path.join(folder, "%06d" % number))
                           for number in range(max(0, expected - 60), min(100000, expected + 60), 10))
        browser.wait_for(near, f"the rows near item {expected} show")
    rows = browser.evaluate("document.querySelectorAll('#files tr').length")
    assert rows < 400, f"{rows} rows are in the page"
    longest = browser.evaluate("window.qvLongestFrame")
    assert longest < 1500, f"the page froze for {longest:.0f} ms"
    print(f"100,000 items: first rows after {shown:.0f} ms, longest frame {longest:.0f} ms, {rows} rows in the page")
    check_keyboard_in_long_list(browser, folder)
    browser.evaluate("[...document.querySelectorAll('.crumb')].find((c) => c.textContent === 'home').click()")
    browser.wait_for(row(folder), "the home folder is listed again")


def install_recorder(home, record):
    """A desktop application for text files and folders that writes the path it is given to record."""
    program = os.path.join(home, ".local", "bin", "recorder")
    os.makedirs(os.path.dirname(program))
    with open(program, "w") as out:
        out.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> {record}\n")
    os.chmod(program, 0o755)
    applications = os.path.join(home, ".local", "share", "applications")
    os.makedirs(applications)
    with open(os.path.join(applications, "qv-recorder.desktop"), "w") as out:
        out.write(f"[Desktop Entry]\nType=Application\nName=Recorder\nExec={program} %f\n"
                  "MimeType=text/plain;inode/directory;\n")
    os.makedirs(os.path.join(home, ".config"))
    with open(os.path.join(home, ".config", "mimeapps.list"), "w") as out:
        out.write("[Default Applications]\ntext/plain=qv-recorder.desktop\ninode/directory=qv-recorder.desktop\n")


def wait_for_file_line(path, line, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path) and line in open(path).read().splitlines():
            return
        time.sleep(0.05)
    raise AssertionError(f"{path} never held the line {line!r}")


def expect_selected(browser, path):
    """Waits until the row of path is the selected one."""
    browser.wait_for(f"{row(path)} && {row(path)}.classList.contains('selected')", f"{path} is selected")


def answer_name_form(browser, action, value=None):
    """Waits for the name form to ask with its action, gives the value (when asked for one) and presses Enter."""
    form = "document.getElementById('name-form')"
    browser.wait_for(f"!{form}.hidden && {form}.dataset.action === {js(action)}", f"the form asks to {action}")
    if value is not None:
        browser.evaluate(f"document.getElementById('name-input').value = {js(value)}")
    browser.press("Enter")
    browser.wait_for(f"{form}.hidden || {form}.dataset.action !== {js(action)}", f"the form took the {action}")


def expect_error(browser, words, where="#files-alert"):
    """Waits for the problem shown in place (where) to say words, then dismisses it."""
    alert = f"document.querySelector({js(where)})"
    browser.wait_for(f"{alert} && !{alert}.hidden && {alert}.textContent.includes({js(words)})",
                     f"the error says {words!r}")
    browser.evaluate(f"{alert}.querySelector('.alert-dismiss').click()")


def read(path):
    with open(path) as source:
        return source.read()


def expect_refusals(browser, before, count):
    """The browser logged exactly count refused requests since before errors; they are no fault of the page."""
    logged = browser.errors[before:]
    assert len(logged) == count and all(e.startswith("Failed to load resource") for e in logged), logged
    del browser.errors[before:]


def open_new_folder(browser, home, name, subfolder, files):
    """Makes a folder in home with a subfolder and files (each holding its name) and opens it in the page."""
    folder = os.path.join(home, name)
    os.makedirs(os.path.join(folder, subfolder))
    for file_name in files:
        with open(os.path.join(folder, file_name), "w") as out:
            out.write(file_name)
    browser.evaluate("[...document.querySelectorAll('.crumb')].find((c) => c.textContent === 'home').click()")
    browser.wait_for(row(folder), f"{name} is listed")
    open_folder_row(browser, folder)
    browser.wait_for(row(os.path.join(folder, files[-1])), f"the files of {name} are listed")
    return folder


def check_selection_and_address(browser, home):
    """The selection stays on the chosen item when the list is read again; the folder is in the address."""
    folder = open_new_folder(browser, home, "choose", "inner", ("a.txt", "c.txt", "e.txt"))
    chosen = os.path.join(folder, "c.txt")
    browser.evaluate(f"{row(chosen)}.querySelector('td.size').click()")
    expect_selected(browser, chosen)
    # The list is read again with a new item above the chosen one.
    with open(os.path.join(folder, "b.txt"), "w") as out:
        out.write("b.txt")
    browser.evaluate("document.getElementById('show-hidden').click()")
    browser.wait_for(row(os.path.join(folder, "b.txt")), "the new item is listed")
    expect_selected(browser, chosen)
    browser.evaluate("document.getElementById('show-hidden').click()")
    # The chosen item goes away meanwhile: nothing is selected, and Delete trashes nothing.
    os.remove(chosen)
    browser.evaluate("document.getElementById('show-hidden').click()")
    browser.wait_for(f"!{row(chosen)}", "the removed item is gone")
    assert not browser.evaluate("!!document.querySelector('#files tr.selected')"), "another item took the selection"
    browser.evaluate("document.getElementById('files-grid').focus()")
    browser.press("Delete")
    browser.evaluate("new Promise((done) => setTimeout(done, 500))")
    assert sorted(os.listdir(folder)) == ["a.txt", "b.txt", "e.txt", "inner"], os.listdir(folder)
    browser.evaluate("document.getElementById('show-hidden').click()")

    # The folder is in the address: Back, Forward and a reload keep it.
    inner = os.path.join(folder, "inner")
    open_folder_row(browser, inner)
    browser.wait_for("location.hash.includes('inner') && document.getElementById('files-empty').hidden === false",
                     "the inner folder is open")
    browser.evaluate("history.back()")
    browser.wait_for(row(inner), "Back shows the folder before")
    browser.evaluate("history.forward()")
    browser.wait_for("location.hash.includes('inner') && !document.querySelector('#files tr.file')",
                     "Forward shows the inner folder again")
    browser.evaluate("window.qvOldPage = true; location.reload()")
    browser.wait_for("!window.qvOldPage && document.getElementById('connection')?.dataset.state === 'running' && "
                     "document.querySelector('.crumb[aria-current=\"page\"]')?.textContent === 'inner' && "
                     "!document.getElementById('files-empty').hidden",
                     "a reload keeps the folder (and the page's key)")
    # Alt+Up goes to the folder above, with the one left selected.
    browser.evaluate("document.getElementById('files-grid').focus()")
    browser.call("Input.dispatchKeyEvent", {"type": "rawKeyDown", "key": "ArrowUp", "code": "ArrowUp",
                                            "windowsVirtualKeyCode": 38, "modifiers": 1})
    browser.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": "ArrowUp", "code": "ArrowUp",
                                            "windowsVirtualKeyCode": 38, "modifiers": 1})
    expect_selected(browser, inner)
    print("the selection follows its item; the folder is in the address")


def check_file_actions(browser, home, record, screenshots):
    """Each file action on real files, from the keyboard and from the rows' buttons."""
    errors = len(browser.errors)
    folder = open_new_folder(browser, home, "actions", "sub", ("alpha.txt", "beta.txt", "gamma.txt"))
    browser.evaluate("document.getElementById('files-grid').focus()")

    # Arrows select; Enter opens a folder, or a file with its application.
    browser.press("ArrowDown")
    expect_selected(browser, os.path.join(folder, "sub"))
    for _ in range(2):
        browser.press("ArrowDown")
    browser.press("ArrowUp")
    alpha = os.path.join(folder, "alpha.txt")
    expect_selected(browser, alpha)
    browser.press("Enter")
    wait_for_file_line(record, alpha)
    row_command(browser, alpha, "reveal")
    wait_for_file_line(record, folder)

    # F2 renames; a taken name is replaced only when the user says so.
    browser.press("F2")
    answer_name_form(browser, "rename", "beta.txt")
    browser.wait_for("document.getElementById('name-form').dataset.action === 'replace'", "the form asks to replace")
    browser.evaluate("document.getElementById('name-cancel').click()")
    assert read(alpha) == "alpha.txt" and read(os.path.join(folder, "beta.txt")) == "beta.txt"
    browser.press("F2")
    answer_name_form(browser, "rename", "alpha renamed.txt")
    renamed = os.path.join(folder, "alpha renamed.txt")
    browser.wait_for(row(renamed), "the renamed file is listed")
    assert not os.path.exists(alpha) and read(renamed) == "alpha.txt"
    expect_selected(browser, renamed)
    gamma = os.path.join(folder, "gamma.txt")

    def ask_to_replace():
        browser.press("F2")
        answer_name_form(browser, "rename", "gamma.txt")
        browser.wait_for("document.getElementById('name-form').dataset.action === 'replace'",
                         "the form asks to replace")
        question = browser.evaluate("document.getElementById('name-question').textContent")
        assert "exists already" in question and "trash" in question, question

    # The focus is on Close: Enter alone replaces nothing.
    ask_to_replace()
    browser.press("Enter")
    browser.wait_for("document.getElementById('name-form').hidden", "the question is dismissed")
    assert read(gamma) == "gamma.txt" and read(renamed) == "alpha.txt"
    expect_selected(browser, renamed)
    ask_to_replace()
    browser.evaluate("document.getElementById('name-submit').click()")
    browser.wait_for(f"!{row(renamed)}", "the replacing file's old name goes")
    assert read(gamma) == "alpha.txt" and not os.path.exists(renamed)
    # What was replaced is in the trash, and Undo brings both back.
    trash = os.path.join(home, ".local", "share", "Trash")
    assert read(os.path.join(trash, "files", "gamma.txt")) == "gamma.txt"
    browser.wait_for("!document.getElementById('notice-action').hidden", "undo is offered")
    browser.evaluate("document.getElementById('notice-action').click()")
    browser.wait_for(f"{row(renamed)} && {row(gamma)}", "both names are back")
    assert read(gamma) == "gamma.txt" and read(renamed) == "alpha.txt"
    assert not os.path.exists(os.path.join(trash, "files", "gamma.txt"))
    expect_selected(browser, gamma)

    # Delete moves to the trash; Undo puts it back while the page is open.
    expect_selected(browser, gamma)
    browser.press("Delete")
    browser.wait_for(f"!{row(gamma)}", "the trashed file goes")
    assert not os.path.exists(gamma) and read(os.path.join(trash, "files", "gamma.txt")) == "gamma.txt"
    browser.wait_for("!document.getElementById('notice-action').hidden", "undo is offered")
    browser.screenshot(os.path.join(screenshots, "web-client-actions-1280x800.png"), 1280, 800)
    browser.evaluate("document.getElementById('notice-action').click()")
    browser.wait_for(row(gamma), "the file is back")
    assert read(gamma) == "gamma.txt" and not os.path.exists(os.path.join(trash, "info", "gamma.txt.trashinfo"))
    expect_selected(browser, gamma)

    # A name taken meanwhile is not replaced by an undo: the server says why.
    beta = os.path.join(folder, "beta.txt")
    row_command(browser, beta, "trash")
    browser.wait_for(f"!{row(beta)}", "the trashed file goes")
    with open(beta, "w") as out:
        out.write("a new beta")
    browser.evaluate("document.getElementById('notice-action').click()")
    expect_error(browser, "An item named beta.txt is there now")
    assert read(beta) == "a new beta" and read(os.path.join(trash, "files", "beta.txt")) == "beta.txt"

    # New folder; a taken name is refused with the server's reason.
    browser.evaluate("document.getElementById('new-folder').click()")
    answer_name_form(browser, "create", "Made here")
    made = os.path.join(folder, "Made here")
    browser.wait_for(row(made), "the new folder is listed")
    assert os.path.isdir(made)
    expect_selected(browser, made)
    # A folder goes to the trash and comes back the same way, Ctrl+Z undoing.
    browser.press("Delete")
    browser.wait_for(f"!{row(made)}", "the trashed folder goes")
    assert not os.path.exists(made)
    browser.press("z", Browser.CONTROL)
    browser.wait_for(row(made), "the folder is back")
    assert os.path.isdir(made)
    browser.evaluate("document.getElementById('new-folder').click()")
    answer_name_form(browser, "create", "sub")
    expect_error(browser, 'An item named "sub" exists already')

    # What the desktop cannot open is explained in the server's words.
    with open(os.path.join(folder, "data.qvunknown"), "wb") as out:
        out.write(b"\x00\x01")
    browser.evaluate("document.getElementById('show-hidden').click()")
    browser.evaluate("document.getElementById('show-hidden').click()")
    unknown = os.path.join(folder, "data.qvunknown")
    browser.wait_for(row(unknown), "the new file is listed")
    row_command(browser, unknown, "open")
    expect_error(browser, "could not be opened")
    # Three renames onto taken names, the undo, the new folder and the open.
    expect_refusals(browser, errors, 6)
    print("file actions: open, show, rename with and without replacing, trash and undo, new folder")


def check_keyboard_in_long_list(browser, folder):
    """The selection moves through a folder of 100,000 items and stays in view."""
    browser.evaluate("document.getElementById('files-grid').focus()")
    browser.press("End")
    expect_selected(browser, os.path.join(folder, "099999"))
    browser.press("ArrowUp")
    before = os.path.join(folder, "099998")
    expect_selected(browser, before)
    in_view = f"""(() => {{
        const box = document.getElementById('files-scroller').getBoundingClientRect();
        const line = {row(before)}.getBoundingClientRect();
        return line.top >= box.top && line.bottom <= box.bottom;
    }})()"""
    assert browser.evaluate(in_view), "the selected item is not in view"
    browser.press("Home")
    expect_selected(browser, os.path.join(folder, "000000"))


def loop_mount_reason(work):
    """Why an ext4 image cannot be mounted here; None when it can."""
    if os.environ.get(NAMESPACE_FLAG) != "1":
        return "not root, or no private mount namespace"
    for tool in ("mkfs.ext4", "mount", "umount", "losetup"):
        if not shutil.which(tool):
            return f"{tool} is not installed"
    if subprocess.run(["losetup", "-f"], capture_output=True).returncode != 0:
        return "no free loop device"
    return None


def check_mounts(browser, work, screenshots):
    reason = loop_mount_reason(work)
    if reason:
        print(f"SKIPPED the mount check: {reason}")
        return
    image, mount_point = os.path.join(work, "volume.img"), os.path.join(work, "QVTEST")
    os.mkdir(mount_point)
    subprocess.run(["truncate", "-s", "16M", image], check=True)
    subprocess.run(["mkfs.ext4", "-q", "-L", "QVTEST", image], check=True)
    mounted = subprocess.run(["mount", "-o", "loop", image, mount_point], capture_output=True, text=True)
    if mounted.returncode != 0:
        print(f"SKIPPED the mount check: mount failed: {mounted.stderr.strip()}")
        return
    volume = f"document.querySelector('#volumes li[data-path=' + {js(js(mount_point))} + ']')"
    try:
        browser.wait_for(f"{volume} && {volume}.textContent.includes('QVTEST')", "the mounted volume shows")
    finally:
        subprocess.run(["umount", mount_point], check=True)
    browser.wait_for(f"!{volume}", "the unmounted volume goes")
    print("mount and unmount seen in the volumes panel")
    check_eject(browser, work, image, screenshots)


def check_eject(browser, work, image, screenshots):
    """A loop-mounted image, counted removable, ejected from its card; refused while a file on it is open."""
    device = subprocess.run(["losetup", "-f", "--show", image], capture_output=True, text=True, check=True).stdout.strip()
    mount_point = os.path.join(work, "EJECTME")
    os.mkdir(mount_point)
    # The server reads the removable flag from sysfs: this namespace's copy says so.
    flag = os.path.realpath(f"/sys/class/block/{os.path.basename(device)}") + "/removable"
    one = os.path.join(work, "removable")
    with open(one, "w") as out:
        out.write("1\n")
    try:
        subprocess.run(["mount", "--bind", one, flag], check=True)
        subprocess.run(["mount", device, mount_point], check=True)
        volume = f"document.querySelector('#volumes li[data-path=' + {js(js(mount_point))} + ']')"
        browser.wait_for(f"{volume} && {volume}.querySelector('button.eject')", "the removable volume has an eject button")
        errors = len(browser.errors)
        with open(os.path.join(mount_point, "open.txt"), "w"):
            browser.evaluate(f"{volume}.querySelector('button.eject').click()")
            browser.wait_for(f"{volume}.dataset.state === 'ejecting'", "the eject shows its progress")
            browser.wait_for(f"{volume}.querySelector('.alert')", "the refusal shows on the card")
            browser.screenshot(os.path.join(screenshots, "web-client-eject-refused-1280x800.png"), 1280, 800)
            expect_error(browser, "busy", f"#volumes li[data-path={json.dumps(mount_point)}] .alert")
            assert os.path.ismount(mount_point), "a busy volume was unmounted"
        expect_refusals(browser, errors, 1)
        browser.wait_for(f"!{volume}.querySelector('button.eject').disabled", "the eject can be tried again")
        browser.evaluate(f"{volume}.querySelector('button.eject').click()")
        browser.wait_for(f"!{volume}", "the ejected volume goes")
        assert not os.path.ismount(mount_point), "the ejected volume is still mounted"
        print("a removable volume ejected from the page, and refused while busy")
    finally:
        subprocess.run(["umount", mount_point], capture_output=True)
        subprocess.run(["umount", flag], capture_output=True)
        subprocess.run(["losetup", "-d", device], capture_output=True)


def run(arguments):
    work = tempfile.mkdtemp(prefix="qv-browser-")
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, "Documents"))
    for name in ("Documents/report.txt", ".secret"):
        with open(os.path.join(home, name), "w") as out:
            out.write(name)
    big, huge = os.path.join(home, "big.bin"), os.path.join(home, "huge.bin")
    with open(big, "wb") as out:
        out.write(os.urandom(20 << 20))
    # Sparse: reading it takes long enough to cancel, and it takes no space.
    with open(huge, "wb") as out:
        out.truncate(64 << 30)

    record = os.path.join(work, "opened")
    install_recorder(home, record)
    runtime = os.path.join(work, "runtime")
    server, url = start_server(arguments.server, home, runtime)
    browser = Browser(os.path.join(work, "profile"))
    try:
        browser.call("Page.navigate", {"url": url})
        browser.wait_for("location.href.startsWith('http') && document.readyState === 'complete'", "the page loads")
        browser.wait_for("document.getElementById('connection').dataset.state === 'running'", "the page connects")
        browser.wait_for("document.querySelectorAll('#volumes li.volume').length > 0", "volumes are listed")
        browser.wait_for(row(os.path.join(home, "Documents")), "the home folder is listed")

        # Hidden files show only when asked for.
        secret = row(os.path.join(home, ".secret"))
        assert not browser.evaluate(f"!!{secret}"), "a hidden file shows"
        browser.evaluate("document.getElementById('show-hidden').click()")
        browser.wait_for(secret, "the hidden file shows")
        browser.evaluate("document.getElementById('show-hidden').click()")
        browser.wait_for(f"!{secret}", "the hidden file is hidden again")

        # Into a folder and back by the breadcrumbs.
        open_folder_row(browser, os.path.join(home, "Documents"))
        browser.wait_for(row(os.path.join(home, "Documents", "report.txt")), "the folder's file is listed")
        browser.evaluate("[...document.querySelectorAll('.crumb')].find((c) => c.textContent === 'home').click()")
        browser.wait_for(row(big), "the home folder is listed again")

        copied = os.path.join(home, "Documents", "big.bin")
        job = copy_in_page(browser, big, copied)
        done = f"document.querySelector('#jobs li[data-job=\"{job}\"]')"
        browser.wait_for(f"{done}.dataset.state === 'success'", "the copy is done")
        percent = browser.evaluate(f"{done}.querySelector('.bar').getAttribute('aria-valuenow')")
        assert percent == "100", f"the progress bar shows {percent} %"
        assert filecmp.cmp(big, copied, shallow=False), "the copy differs from its source"

        target = os.path.join(home, "Documents", "huge.bin")
        job = copy_in_page(browser, huge, target)
        cancelled = f"document.querySelector('#jobs li[data-job=\"{job}\"]')"
        browser.evaluate(f"{cancelled}.querySelector('button.cancel').click()")
        browser.wait_for(f"{cancelled}.dataset.state === 'aborted'", "the copy is cancelled")
        # A cancel is answered at once; the copy's thread removes its hidden side file when it
        # gets to it, so that is waited for (bounded), never a file under the final name.
        documents = os.path.join(home, "Documents")
        deadline = time.monotonic() + 30
        while sorted(os.listdir(documents)) != ["big.bin", "report.txt"] and time.monotonic() < deadline:
            assert not os.path.exists(target), "the cancelled copy left its target"
            time.sleep(0.05)
        left = sorted(os.listdir(documents))
        assert left == ["big.bin", "report.txt"], f"the cancelled copy left {left}"

        os.makedirs(arguments.screenshots, exist_ok=True)
        for width, height in ((1920, 1080), (390, 844), (1280, 800)):
            name = f"web-client-{width}x{height}.png"
            browser.screenshot(os.path.join(arguments.screenshots, name), width, height, mobile=width < 600)
            if arguments.docs:
                shutil.copyfile(os.path.join(arguments.screenshots, name), os.path.join(arguments.docs, name))

        check_selection_and_address(browser, home)
        check_file_actions(browser, home, record, arguments.screenshots)
        check_mounts(browser, work, arguments.screenshots)
        check_untidy_names(browser, home)
        check_large_folder(browser, home)
        assert not browser.errors, f"console errors: {browser.errors}"

        # A refused copy is explained in plain words (the browser logs the
        # 400 answer itself).
        copy_in_page(browser, big, copied, listed=False)
        browser.wait_for("!document.getElementById('copy-problem').hidden", "the error shows in the copy form")
        error = browser.evaluate("document.getElementById('copy-problem').textContent")
        assert "exists already" in error, f"the error reads: {error}"

        browser.evaluate("document.getElementById('copy-dismiss').click()")

        # A copy the server stops as it shuts down says so (it is no cancel
        # of the user's). The open page comes back by itself after a restart
        # of the server (its failed attempts meanwhile are logged by the browser).
        job = copy_in_page(browser, huge, os.path.join(home, "Documents", "stopped.bin"))
        stopped = f"document.querySelector('#jobs li[data-job=\"{job}\"]')"
        browser.wait_for(f"{stopped}.querySelector('.job-state').textContent.includes(' of ')", "the copy runs")
        server.send_signal(signal.SIGINT)
        server.communicate(timeout=60)
        assert server.returncode == 0, f"the server ended with {server.returncode}"
        browser.wait_for("document.getElementById('connection').dataset.state === 'offline'", "the page sees it gone")
        browser.wait_for(f"{stopped}.dataset.state === 'aborted' && "
                         f"{stopped}.querySelector('.job-state').textContent.startsWith('Stopped by the server')",
                         "the copy says the server stopped it")
        assert not os.path.exists(os.path.join(home, "Documents", "stopped.bin")), "the stopped copy left its target"
        arrived = os.path.join(home, "arrived.txt")
        with open(arrived, "w") as out:
            out.write("made while the server was down")
        server, restarted_url = start_server(arguments.server, home, runtime)
        assert restarted_url == url, f"the restarted server logged {restarted_url}, not {url}"
        browser.wait_for("document.getElementById('connection').dataset.state === 'running'", "the page reconnects")
        browser.wait_for(row(arrived), "the page lists the folder again")
        # The new run's events reach the page: a copy shows its progress.
        # The new run numbers its copies from 1 again, as the rows of the
        # last one are; its answers come 3 s late, after the copy's events
        # (as on a busy machine), which must still find the new row.
        browser.evaluate("""(() => {
            const plain = window.fetch;
            window.fetch = async (...request) => {
                const answer = await plain(...request);
                if (String(request[0]).endsWith('/jobs/copy')) {
                    await new Promise((resolve) => setTimeout(resolve, 3000));
                }
                return answer;
            };
        })()""")
        again = os.path.join(home, "Documents", "again.bin")
        copy_in_page(browser, big, again)
        browser.wait_for("document.querySelector('#jobs li.job').dataset.state === 'success'", "a new copy is done")
        assert filecmp.cmp(big, again, shallow=False), "the copy after the restart differs from its source"

        # A copy under way when the server dies is heard of no more. Once the
        # page has connected again it stops showing it as running, and offers
        # no Cancel that could stop the next run's copy of the same number.
        job = copy_in_page(browser, huge, os.path.join(home, "Documents", "lost.bin"))
        lost = f"document.querySelector('#jobs li[data-job=\"{job}\"]')"
        server.kill()
        server.communicate(timeout=60)
        browser.wait_for("document.getElementById('connection').dataset.state === 'offline'", "the page sees it die")
        server, _ = start_server(arguments.server, home, runtime)
        browser.wait_for("document.getElementById('connection').dataset.state === 'running'", "the page reconnects")
        browser.wait_for(f"{lost}.dataset.state === 'lost'", "the copy of the dead run is given up")
        assert not browser.evaluate(f"!!{lost}.querySelector('button.cancel')"), "a lost copy offers Cancel"
    finally:
        browser.close()
        server.send_signal(signal.SIGINT)
        output, _ = server.communicate(timeout=60)
        shutil.rmtree(work, ignore_errors=True)
    assert server.returncode == 0, f"the server ended with {server.returncode}:\n{output}"
    print("web client end to end: passed")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--screenshots", required=True)
    parser.add_argument("--docs")
    arguments = parser.parse_args()
    if not os.path.exists(CHROMIUM):
        print("SKIPPED: chromium is not installed (scripts/install-deps scripts/test-packages.txt)")
        sys.exit(SKIPPED)
    # The mount check needs a mount namespace of its own, shared with the
    # server: run the whole test in one where that is permitted.
    if (os.environ.get(NAMESPACE_FLAG) is None and os.geteuid() == 0 and shutil.which("unshare") and
            subprocess.run(["unshare", "-m", "--propagation", "private", "true"]).returncode == 0):
        os.environ[NAMESPACE_FLAG] = "1"
        os.execvp("unshare", ["unshare", "-m", "--propagation", "private", sys.executable] + sys.argv)
    os.environ.setdefault(NAMESPACE_FLAG, "0")
    run(arguments)


main()
