"""Another user of the machine against the real server, the launcher and the
web client in headless Chromium: the access token never reaches them.

usage: other_user.py SERVER QVPIPE LAUNCHER

Runs as root in a network namespace of its own (it starts itself again
under `unshare -n`, loopback up), so every port it names is its own; the
account "nobody" plays the other user. Skipped (77) without root, network
namespaces, setpriv or Chromium.

1. The launcher (quorvane-open) opens the page in Chromium; while the page
   lists the home folder and copies a file, no process's command line or
   environment holds the token (the launcher hands the browser a private
   page that forwards to the client URL), and the page's address no longer
   shows it.
2. The other user tries to listen on [::1] and 127.0.0.1 of every port the
   page uses: each is held already.
3. The server stops; the other user takes its old ports on both addresses;
   the server starts again on new ports with a new token. The page left
   open goes back to the old ports, gets no proof that the token is held
   there, says that the server is no longer at this address, and has sent
   nothing from which the token or a proof could be taken: what the other
   user recorded, sent to the new server, reaches none of the host's
   resources.
"""
import fcntl
import os
import pwd
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import chromium  # noqa: E402
from chromium import CHROMIUM, Browser  # noqa: E402
from page_actions import copy_in_page, row  # noqa: E402

SKIPPED = 77
NAMESPACE_FLAG = "QV_OTHER_USER_IN_NAMESPACE"
SQUATTER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "port_squatter.py")


def skip(reason):
    print("SKIPPED:", reason)
    sys.exit(SKIPPED)


def loopback_up():
    """ip link set lo up, without needing the ip command."""
    SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        flags = struct.unpack("16sh", fcntl.ioctl(probe, SIOCGIFFLAGS, struct.pack("16sh", b"lo", 0)))[1]
        fcntl.ioctl(probe, SIOCSIFFLAGS, struct.pack("16sh", b"lo", flags | IFF_UP))


class Server:
    """The real server with the demo's defaults: IPC socket and client state in the runtime folder."""

    def __init__(self, binary, home, runtime):
        environment = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime,
                           XDG_DATA_HOME=os.path.join(home, ".local/share"),
                           DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(runtime, "no-bus"))
        self.process = subprocess.Popen([binary], env=environment, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        self.lines = []
        for line in self.process.stdout:
            self.lines.append(line)
            found = re.search(r"Client URL: (\S+)", line)
            if found:
                self.url = found.group(1)
                break
        else:
            raise AssertionError("the server logged no client URL:\n" + "".join(self.lines))
        parts = urllib.parse.urlsplit(self.url)
        query = urllib.parse.parse_qs(parts.query)
        self.http_port, self.ws_port = int(query["http_port"][0]), int(query["ws_port"][0])
        self.token = urllib.parse.parse_qs(parts.fragment)["token"][0]
        threading.Thread(target=lambda: self.lines.extend(self.process.stdout), daemon=True).start()

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        assert self.process.wait(timeout=30) == 0, "the server did not end with status 0"


def other_user(*command, **options):
    nobody = pwd.getpwnam("nobody")
    return subprocess.Popen(["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups",
                             *command], **options)


def squat(shared, ports):
    """The other user's listener on ports: (process, {(address, port): 'bound' or 'held'})."""
    record = os.path.join(shared, "received")
    process = other_user("/usr/bin/python3", os.path.join(shared, "port_squatter.py"), record,
                         *map(str, ports), stdout=subprocess.PIPE, text=True)
    taken = {}
    for line in process.stdout:
        if line.strip() == "ready":
            break
        state, address, port = line.split()
        taken[(address, int(port))] = state
    return process, taken


def processes_holding(secret):
    """Processes whose command line or environment holds secret (read as root: every process)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        for name in ("cmdline", "environ"):
            try:
                with open(f"/proc/{pid}/{name}", "rb") as source:
                    if secret.encode() in source.read():
                        found.append(f"{pid} {name}")
            except OSError:
                pass
    return found


def open_with_launcher(launcher, qvpipe, runtime, work):
    """Runs quorvane-open with Chromium as the browser; the page it opened."""
    profile = os.path.join(work, "profile")
    errors = os.path.join(work, "chromium.err")
    wrapper = os.path.join(work, "browser")
    with open(wrapper, "w") as out:
        out.write(f"#!/bin/sh\nexec {CHROMIUM} {' '.join(chromium.ARGUMENTS)} --user-data-dir={profile} "
                  f"\"$@\" 2>>{errors}\n")
    os.chmod(wrapper, 0o755)
    environment = dict(os.environ, XDG_RUNTIME_DIR=runtime, QUORVANE_OPEN_BROWSER=wrapper,
                       PATH=os.path.dirname(qvpipe) + ":" + os.environ["PATH"])
    process = subprocess.Popen([launcher], env=environment, stdout=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if os.path.exists(errors):
            with open(errors) as lines:
                if "DevTools listening on" in lines.read():
                    break
        time.sleep(0.1)
    with open(errors) as lines:
        address = chromium.devtools_address(lines)
    return Browser(profile, process=process, address=address)


def run(server_binary, qvpipe, launcher):
    work = tempfile.mkdtemp(prefix="qv-other-user-")
    os.chmod(work, 0o711)
    shared = os.path.join(work, "shared")
    os.mkdir(shared)
    os.chmod(shared, 0o777)
    shutil.copy(SQUATTER, shared)
    home, runtime = os.path.join(work, "home"), os.path.join(work, "runtime")
    os.makedirs(os.path.join(home, "Documents"))
    os.mkdir(runtime, 0o700)
    source = os.path.join(home, "Documents", "report.bin")
    with open(source, "wb") as out:
        out.write(os.urandom(4 << 20))
    server = Server(server_binary, home, runtime)
    browser = None
    squatter = None
    try:
        browser = open_with_launcher(launcher, qvpipe, runtime, work)
        browser.wait_for("location.protocol === 'http:' && "
                         "document.getElementById('connection')?.dataset.state === 'running'", "the page connects")
        assert "token" not in browser.evaluate("location.href"), "the address still shows the token"
        # A reload of the tab (here to a folder of its own) keeps the page's key.
        documents = os.path.join(home, "Documents")
        encoded = urllib.parse.quote(documents)
        browser.evaluate(f"window.qvOldPage = true; location.hash = '#folder={encoded}'; location.reload()")
        browser.wait_for(f"!window.qvOldPage && document.getElementById('connection')?.dataset.state === 'running' "
                         f"&& {row(source)}", "the documents are listed after a reload")
        job = copy_in_page(browser, source, os.path.join(documents, "copy.bin"))
        browser.wait_for(f"document.querySelector('#jobs li[data-job=\"{job}\"]').dataset.state === 'success'",
                         "the copy is done, its events seen")
        with open(source, "rb") as original, open(os.path.join(documents, "copy.bin"), "rb") as copied:
            assert original.read() == copied.read(), "the copy differs from its source"
        holders = processes_holding(server.token)
        assert not holders, f"the token is in the command line or environment of {holders}"
        print("the page works through the launcher; no process shows the token")

        old_ports = [server.http_port, server.ws_port]
        squatter, taken = squat(shared, old_ports)
        assert set(taken.values()) == {"held"}, f"the other user could take {taken}"
        squatter.kill()
        squatter.wait()
        print("every address of the server's ports is held:", sorted(taken))

        old_token = server.token
        server.stop()
        squatter, taken = squat(shared, old_ports)
        assert set(taken.values()) == {"bound"}, f"the other user could not take the old ports: {taken}"
        server = Server(server_binary, home, runtime)
        assert server.http_port not in old_ports and server.ws_port not in old_ports, "the server kept a taken port"
        assert server.token != old_token, "the server kept its token on new ports"
        browser.wait_for("document.getElementById('status')?.textContent.includes('no longer at this address')",
                         "the page says the server moved", timeout=60)
        received = os.path.join(shared, "received")
        with open(received, "rb") as record:
            text = record.read()
        print("the other user received:\n" + text.decode("utf-8", "replace"))
        assert text, "the page never went back to the old ports"
        for secret in (old_token, server.token):
            assert secret.encode() not in text, "the other user received the token"
        assert b"zkf_proof" not in text.lower() and b"x-zkf-proof" not in text.lower(), \
            "the page sent a proof to a listener that did not prove itself"
        replay_to(server, text)
    finally:
        if squatter:
            squatter.kill()
        if browser:
            browser.close()
        server.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("other user: passed")


def replay_to(server, recorded):
    """Sends each recorded request to the new server as it was received: none reaches a host resource."""
    for request in re.split(rb"(?:^|\n)--- [^\n]*\n", recorded):
        line = request.split(b"\r\n", 1)[0].decode("latin-1")
        if not line:
            continue
        with socket.create_connection(("127.0.0.1", server.http_port), timeout=10) as connection:
            connection.sendall(request)
            connection.shutdown(socket.SHUT_WR)
            answer = connection.recv(65536).split(b"\r\n", 1)[0].decode("latin-1")
        target = line.split(" ")[1] if " " in line else ""
        resource = target.lstrip("/").split("/")[0].split("?")[0]
        if resource in ("files", "volumes", "jobs"):
            assert " 401 " in answer + " ", f"the replayed {line!r} was answered {answer!r}"
        print(f"replayed {line!r}: {answer}")


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    if os.geteuid() != 0:
        skip("needs root (a network namespace of its own, and a second account)")
    for tool in ("unshare", "setpriv"):
        if not shutil.which(tool):
            skip(f"{tool} is not installed")
    if not os.path.exists(CHROMIUM):
        skip("chromium is not installed (scripts/install-deps scripts/test-packages.txt)")
    if os.environ.get(NAMESPACE_FLAG) is None:
        if subprocess.run(["unshare", "-n", "true"]).returncode != 0:
            skip("network namespaces are not permitted here")
        os.environ[NAMESPACE_FLAG] = "1"
        os.execvp("unshare", ["unshare", "-n", sys.executable] + sys.argv)
    loopback_up()
    run(*sys.argv[1:4])
    return 0


sys.exit(main())
