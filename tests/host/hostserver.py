"""The real server and an HTTP client of it, for the host's end-to-end scripts."""
import json
import os
import re
import signal
import subprocess
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

FAILURES = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        FAILURES.append(what)


class Server:
    def __init__(self, binary, work, environment=None):
        self.pipe = os.path.join(work, "runtime", "pipe")
        os.makedirs(os.path.dirname(self.pipe), mode=0o700, exist_ok=True)
        environment = dict(os.environ, HOME=work, XDG_RUNTIME_DIR=os.path.join(work, "runtime"),
                           **(environment or {}))
        self.process = subprocess.Popen([binary, "--pipe", self.pipe], env=environment,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.lines = []
        url = None
        for line in self.process.stdout:
            self.lines.append(line)
            found = re.search(r"Client URL: (\S+)", line)
            if found:
                url = found.group(1)
                break
        if not url:
            raise SystemExit("the server logged no client URL")
        parts = urllib.parse.urlparse(url)
        query = urllib.parse.parse_qs(parts.query)
        self.token = urllib.parse.parse_qs(parts.fragment)["token"][0]
        self.http = "http://localhost:" + query["http_port"][0]
        # The test clients send the token in their header (qvsocket.connect).
        self.ws = "ws://127.0.0.1:%s/?token=%s" % (query["ws_port"][0], self.token)
        # The log is read all along, so the server never waits on a full pipe.
        self.reader = threading.Thread(target=self._drain, daemon=True)
        self.reader.start()

    def _drain(self):
        for line in self.process.stdout:
            self.lines.append(line)

    def get(self, path, timeout=30, method="GET", body=None):
        """(status, body text) of an HTTP request with the token."""
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.http + path, data=data, method=method,
                                         headers={"X-Quorvane-Token": self.token})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as answer:
                return answer.status, answer.read().decode("utf-8", "replace")
        except urllib.error.HTTPError as error:
            return error.code, error.read().decode("utf-8", "replace")

    def files(self, path, timeout=30):
        return self.get("/files?path=" + urllib.parse.quote(path, safe=""), timeout)

    def stop(self):
        """Seconds SIGTERM took to end the server, and its exit status."""
        started = time.monotonic()
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            try:
                status = self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                # A thread waits in the kernel for an answer nobody gives
                # (a FUSE daemon stopped mid-request): say so, do not hang.
                return time.monotonic() - started, None
        self.reader.join(timeout=5)
        return time.monotonic() - started, status


def timed(call):
    started = time.monotonic()
    result = call()
    return time.monotonic() - started, result
