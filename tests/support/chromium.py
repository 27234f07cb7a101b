"""One headless Chromium page driven over the DevTools protocol, for the
end-to-end tests of web pages against the real server."""
import base64
import json
import os
import re
import subprocess
import time

import websocket

CHROMIUM = "/usr/bin/chromium"


# How the tests start Chromium: headless, its DevTools on a port it picks.
ARGUMENTS = ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--remote-debugging-port=0"]


def devtools_address(lines):
    """The DevTools address Chromium names among the lines of its standard error."""
    for line in lines:
        found = re.search(r"DevTools listening on (ws://\S+)", line)
        if found:
            return found.group(1)
    raise SystemExit("Chromium did not offer its DevTools address")


class Browser:
    """One headless Chromium page, driven over the DevTools protocol: a new
    page of a Chromium of its own, or (given process and address) the page
    that a Chromium started by someone else shows."""

    def __init__(self, profile, process=None, address=None):
        if process is None:
            self.process = subprocess.Popen([CHROMIUM, *ARGUMENTS, f"--user-data-dir={profile}", "about:blank"],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            address = devtools_address(self.process.stderr)
        else:
            self.process = process
        self.socket = websocket.create_connection(address, timeout=30, suppress_origin=True)
        self.next_id = 0
        self.errors = []
        if process is None:
            target = self.call("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        else:
            targets = self.call("Target.getTargets", session=False)["targetInfos"]
            target = next(info["targetId"] for info in targets if info["type"] == "page")
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]
        for domain in ("Runtime", "Log", "Page"):
            self.call(f"{domain}.enable")

    def call(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self.session
        self.socket.send(json.dumps(message))
        while True:
            answer = json.loads(self.socket.recv())
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self.note(answer)

    def note(self, event):
        """Keeps what the page reports as an error."""
        method, params = event.get("method"), event.get("params", {})
        if method == "Runtime.consoleAPICalled" and params.get("type") == "error":
            self.errors.append(" ".join(str(arg.get("value", arg.get("description"))) for arg in params["args"]))
        elif method == "Runtime.exceptionThrown":
            self.errors.append(params["exceptionDetails"].get("exception", {}).get("description", "exception"))
        elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
            self.errors.append(params["entry"]["text"])

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate",
                           {"expression": expression, "awaitPromise": True, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, what, timeout=30):
        """Polls the page until the expression is true; fails after timeout seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                if self.evaluate(f"!!({expression})"):
                    return
                self.evaluate("new Promise((done) => setTimeout(done, 50))")
            except RuntimeError as error:
                # The page went on to another address meanwhile: ask the new one.
                if "navigated" not in str(error) and "context" not in str(error):
                    raise
                time.sleep(0.05)
        page = self.evaluate("document.body.innerText")
        raise AssertionError(f"timed out waiting until {what}; the page shows:\n{page}\nerrors: {self.errors}")

    KEYS = {"Enter": (13, "\r"), "ArrowDown": (40, ""), "ArrowUp": (38, ""), "Delete": (46, ""),
            "F2": (113, ""), "F10": (121, ""), "Home": (36, ""), "End": (35, ""), "Escape": (27, ""),
            "Tab": (9, ""), "Backspace": (8, ""), "ContextMenu": (93, ""), " ": (32, " ")}
    ALT, CONTROL, SHIFT = 1, 2, 8

    def press(self, key, modifiers=0):
        """Presses a key on the focused element, as the keyboard does: a named
        key of KEYS, or one letter or digit."""
        if key in self.KEYS:
            code, text = self.KEYS[key]
            key_code = "Space" if key == " " else key
        else:
            code, text, key_code = ord(key.upper()), key, ("Key" if key.isalpha() else "Digit") + key.upper()
        if modifiers & (self.CONTROL | self.ALT):
            text = ""
        common = {"key": key, "code": key_code, "windowsVirtualKeyCode": code, "modifiers": modifiers}
        self.call("Input.dispatchKeyEvent", dict(common, type="keyDown", text=text) if text else
                  dict(common, type="rawKeyDown"))
        self.call("Input.dispatchKeyEvent", dict(common, type="keyUp"))

    def type_text(self, text):
        """Types text into the focused field."""
        self.call("Input.insertText", {"text": text})

    def click(self, selector, button="left", modifiers=0, count=1):
        """Clicks the middle of the element the CSS selector finds, with the
        mouse (or a touch's mouse events): pressed and released where it is."""
        box = self.evaluate(f"""(() => {{
            const element = document.querySelector({json.dumps(selector)});
            if (!element) return null;
            element.scrollIntoView({{block: 'nearest'}});
            const box = element.getBoundingClientRect();
            return [box.left + box.width / 2, box.top + box.height / 2];
        }})()""")
        if box is None:
            raise AssertionError(f"nothing to click at {selector}")
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", {"type": kind, "x": box[0], "y": box[1], "button": button,
                                                   "buttons": 0 if kind == "mouseMoved" else 1,
                                                   "clickCount": 0 if kind == "mouseMoved" else count,
                                                   "modifiers": modifiers})

    def resize(self, width, height, mobile=False):
        """Shows the page at width x height (a phone's touch screen when mobile)."""
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
        self.call("Emulation.setTouchEmulationEnabled", {"enabled": mobile})
        self.evaluate("new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))")

    def screenshot(self, path, width, height, mobile=False):
        self.resize(width, height, mobile)
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def close(self):
        self.socket.close()
        self.process.terminate()
        self.process.wait(timeout=30)


def start_server(binary, home, runtime, *options, environment=None):
    """The real server for a page, as scripts/run starts it (no ports given)
    with a home and a runtime folder of the test's own (and the environment
    given beside them), and its client URL."""
    environment = dict(os.environ, **(environment or {}), HOME=home, XDG_RUNTIME_DIR=runtime)
    server = subprocess.Popen([binary, "--no-pipe", *options], env=environment,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    for line in server.stdout:
        found = re.search(r"Client URL: (\S+)", line)
        if found:
            return server, found.group(1)
    raise SystemExit("the server logged no client URL")
