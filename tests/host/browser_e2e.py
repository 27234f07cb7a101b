"""The web client in a real browser against the real server.

usage: browser_e2e.py --server BINARY --screenshots FOLDER [--docs FILE]

Starts quorvane-server with a temporary HOME and Debian's headless Chromium,
drives the page through the DevTools protocol and checks: the page loads
without console errors, lists the volumes, browses into a folder, copies a
20 MiB file with the progress bar reaching 100 %, and cancels a second copy
(no partial file stays). Where the test runs as root and may make a private
mount namespace, it mounts a labelled ext4 image there and sees the volume
appear in the panel and go again, without a reload. Screenshots at 1280 x 800
and 400 x 800 go to the screenshots folder (and the wide one to --docs when
given). Exits 77 (skipped) when Chromium is not installed.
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
from chromium import CHROMIUM, Browser, start_server  # noqa: E402

SKIPPED = 77
NAMESPACE_FLAG = "QV_BROWSER_TEST_IN_NAMESPACE"


def js(text):
    return json.dumps(text)


def row(path):
    # The inner quoting is CSS's: characters beyond ASCII stand as they are.
    return f"document.querySelector('#files tr[data-path=' + {js(json.dumps(path, ensure_ascii=False))} + ']')"


def copy_in_page(browser, source, target, listed=True):
    """Starts a copy through the page; the number of its job when listed."""
    count = "document.querySelectorAll('#jobs li.job').length"
    before = browser.evaluate(count)
    browser.evaluate(f"{row(source)}.querySelector('button.copy').click()")
    browser.wait_for("!document.getElementById('copy-form').hidden", "the copy form shows")
    browser.evaluate(f"document.getElementById('copy-target').value = {js(target)}")
    browser.evaluate("document.getElementById('copy-start').click()")
    if not listed:
        return None
    browser.wait_for(f"{count} > {before}", "the copy is listed")
    return browser.evaluate("Number(document.querySelector('#jobs li.job').dataset.job)")


def check_untidy_names(browser, home):
    """Names with control bytes, a newline or bytes that are not UTF-8 list, and one copies."""
    folder = os.path.join(home, "untidy")
    os.makedirs(folder)
    for name in (b"\xff.bin", b"a\x01b.txt", b"new\nline.txt"):
        with open(os.path.join(os.fsencode(folder), name), "wb") as out:
            out.write(b"untidy " + name)
    browser.evaluate("[...document.querySelectorAll('.crumb')].find((c) => c.textContent === 'home').click()")
    browser.wait_for(row(folder), "the new folder is listed")
    browser.evaluate(f"{row(folder)}.querySelector('button.item-name').click()")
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
    """A folder of 100,000 items: its first rows show within a second, scrolling never freezes the page."""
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
    browser.evaluate(f"{row(folder)}.querySelector('button.item-name').click()")
    first = row(os.path.join(folder, "000000"))
    browser.wait_for(f"{first} && (window.qvShown = window.qvShown || performance.now())", "the first items show")
    shown = browser.evaluate("window.qvShown - window.qvOpened")
    # A second in the optimised build; the sanitizers slow this build several times.
    assert shown < 3000, f"the first items took {shown:.0f} ms to show"
    scroller = "document.getElementById('files-scroller')"
    for fraction, expected in ((0.5, 50000), (1.0, 99999), (0.25, 25000), (0.0, 0)):
        browser.evaluate(f"{scroller}.scrollTop = {fraction} * ({scroller}.scrollHeight - {scroller}.clientHeight)")
        near = " || ".join(row(os.path.join(folder, "%06d" % number))
                           for number in range(max(0, expected - 60), min(100000, expected + 60), 10))
        browser.wait_for(near, f"the rows near item {expected} show")
    rows = browser.evaluate("document.querySelectorAll('#files tr').length")
    assert rows < 400, f"{rows} rows are in the page"
    longest = browser.evaluate("window.qvLongestFrame")
    assert longest < 500, f"the page froze for {longest:.0f} ms"
    print(f"100,000 items: first rows after {shown:.0f} ms, longest frame {longest:.0f} ms, {rows} rows in the page")
    browser.evaluate("[...document.querySelectorAll('.crumb')].find((c) => c.textContent === 'home').click()")
    browser.wait_for(row(folder), "the home folder is listed again")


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


def check_mounts(browser, work):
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
        browser.evaluate(f"{row(os.path.join(home, 'Documents'))}.querySelector('button.item-name').click()")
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
        left = sorted(os.listdir(os.path.join(home, "Documents")))
        assert left == ["big.bin", "report.txt"], f"the cancelled copy left {left}"

        os.makedirs(arguments.screenshots, exist_ok=True)
        for width, height in ((1280, 800), (400, 800)):
            browser.screenshot(os.path.join(arguments.screenshots, f"web-client-{width}x{height}.png"), width, height)
        if arguments.docs:
            shutil.copyfile(os.path.join(arguments.screenshots, "web-client-1280x800.png"), arguments.docs)

        check_mounts(browser, work)
        check_untidy_names(browser, home)
        check_large_folder(browser, home)
        assert not browser.errors, f"console errors: {browser.errors}"

        # A refused copy is explained in plain words (the browser logs the
        # 400 answer itself).
        copy_in_page(browser, big, copied, listed=False)
        browser.wait_for("!document.getElementById('error').hidden", "the error shows")
        error = browser.evaluate("document.getElementById('error').textContent")
        assert "exists already" in error, f"the error reads: {error}"

        # The open page comes back by itself after a restart of the server
        # (its failed attempts meanwhile are logged by the browser).
        server.send_signal(signal.SIGINT)
        server.communicate(timeout=60)
        assert server.returncode == 0, f"the server ended with {server.returncode}"
        browser.wait_for("document.getElementById('connection').dataset.state === 'offline'", "the page sees it gone")
        arrived = os.path.join(home, "arrived.txt")
        with open(arrived, "w") as out:
            out.write("made while the server was down")
        server, restarted_url = start_server(arguments.server, home, runtime)
        assert restarted_url == url, f"the restarted server logged {restarted_url}, not {url}"
        browser.wait_for("document.getElementById('connection').dataset.state === 'running'", "the page reconnects")
        browser.wait_for(row(arrived), "the page lists the folder again")
        # The new run's events reach the page: a copy shows its progress.
        again = os.path.join(home, "Documents", "again.bin")
        copy_in_page(browser, big, again)
        browser.wait_for("document.querySelector('#jobs li.job').dataset.state === 'success'", "a new copy is done")
        assert filecmp.cmp(big, again, shallow=False), "the copy after the restart differs from its source"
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
