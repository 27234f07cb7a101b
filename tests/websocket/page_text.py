"""Loads a page in headless Chromium and waits for one element's text.

usage: page_text.py URL ELEMENT_ID PREFIX SECONDS

Starts Chromium with a fresh profile on URL, then reads the element's text
through the browser's DevTools protocol until it starts with PREFIX or
SECONDS have passed, prints the last text read and ends the browser. Unlike
a DOM dump after a virtual time budget, this waits in real time, so a page
that is still waiting for a WebSocket message is not read too early.
"""
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

import websocket


def evaluate(connection, number, expression):
    connection.send(json.dumps({"id": number, "method": "Runtime.evaluate",
                                "params": {"expression": expression, "returnByValue": True}}))
    while True:
        reply = json.loads(connection.recv())
        if reply.get("id") == number:
            return reply.get("result", {}).get("result", {}).get("value")


def main():
    url, element, prefix, seconds = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
    deadline = time.monotonic() + seconds
    # The browser's helpers may still write to the profile as it goes.
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as profile:
        browser = subprocess.Popen(
            ["/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + profile, "--remote-debugging-port=0", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, start_new_session=True)
        text = ""
        try:
            for line in browser.stderr:
                found = re.search(r"DevTools listening on (ws://\S+)", line)
                if found:
                    break
            else:
                print("(no DevTools address)")
                return
            port = re.search(r":(\d+)/", found.group(1)).group(1)
            with urllib.request.urlopen("http://127.0.0.1:%s/json/list" % port) as listing:
                targets = json.load(listing)
            page = next(t["webSocketDebuggerUrl"] for t in targets if t.get("type") == "page")
            connection = websocket.create_connection(page, suppress_origin=True, timeout=seconds)
            connection.send(json.dumps({"id": 0, "method": "Page.navigate", "params": {"url": url}}))
            query = "(document.getElementById(%s) || {}).textContent || ''" % json.dumps(element)
            number = 1
            while time.monotonic() < deadline:
                text = evaluate(connection, number, query) or ""
                number += 1
                if text.startswith(prefix):
                    break
                time.sleep(0.1)
            connection.close()
        finally:
            # The browser with its helper processes.
            os.killpg(browser.pid, signal.SIGKILL)
            browser.wait()
        print(text)


main()
