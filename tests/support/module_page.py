"""What the browser tests of the client module share: a test page (and its
script, a file of its own, as the server's page policy wants) served by the
real server from a content folder of the test's own, the checks' report,
and the script's start."""
import os
import sys
import tempfile

from chromium import CHROMIUM, Browser, start_server

SKIPPED = 77
FAILURES = []

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>client module</title></head><body>
<script type="module" src="page.js"></script>
</body></html>
"""


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        FAILURES.append(what)


def content_folder(work, script):
    """A content folder in work holding the test page with script as its page.js."""
    content = os.path.join(work, "content")
    os.makedirs(content)
    with open(os.path.join(content, "index.html"), "w") as out:
        out.write(PAGE)
    with open(os.path.join(content, "page.js"), "w") as out:
        out.write(script)
    return content


def open_page(binary, work, content):
    """The real server serving content and Chromium showing its test page,
    once the page's client is attached: (server, browser, runtime folder)."""
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    server, url = start_server(binary, work, runtime, "--content", content)
    browser = Browser(os.path.join(work, "profile"))
    try:
        browser.call("Page.navigate", {"url": url})
        browser.wait_for("window.client && window.client.state === 'online'", "the client is attached")
    except BaseException:
        browser.close()
        server.kill()
        server.communicate(timeout=30)
        raise
    return server, browser, runtime


def main(run):
    """Runs run(server binary, work folder) with a temporary work folder;
    exits 77 without Chromium, non-zero when a check failed."""
    if len(sys.argv) != 2:
        raise SystemExit(f"usage: {os.path.basename(sys.argv[0])} SERVER_BINARY")
    if not os.path.exists(CHROMIUM):
        print("skipped: no " + CHROMIUM)
        sys.exit(SKIPPED)
    with tempfile.TemporaryDirectory() as work:
        run(sys.argv[1], work)
    if FAILURES:
        raise SystemExit("%d check(s) failed" % len(FAILURES))
