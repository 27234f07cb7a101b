"""The real server's web ports beside another local user.

Runs as root in a private network namespace (unshare -n, its loopback up),
so the ports it takes and the system's port range it narrows are its own.
Another account (nobody) holds one loopback address of a port; the server
told to use that port, for HTTP or for WebSocket, refuses to start with a
line naming the port and the address. With ports of the system's choice
the server holds both addresses of each port, even where the system's
first choices are taken at 127.0.0.1. Its answers carry the security
headers, and none of its sockets outlives an exec.
"""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostserver import FAILURES, Server, check  # noqa: E402

NAMESPACE_FLAG = "QV_LOOPBACK_NAMESPACE"
SKIP = 77
O_CLOEXEC = 0o2000000

# A listener of another account, as a program of its own: it prints "ready"
# once it holds every address:port it was given, then waits for stdin to end.
SQUATTER = r"""
import socket, sys
held = []
for item in sys.argv[1:]:
    address, port = item.rsplit(":", 1)
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    s = socket.socket(family, socket.SOCK_STREAM)
    if family == socket.AF_INET6:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    s.bind((address, int(port)))
    s.listen()
    held.append(s)
print("ready", flush=True)
sys.stdin.read()
"""


class Squatter:
    """Holds address:port pairs as the user nobody until closed."""

    def __init__(self, pairs):
        self.process = subprocess.Popen(
            ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
             "/usr/bin/python3", "-c", SQUATTER] + ["%s:%d" % pair for pair in pairs],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise SystemExit("the other account could not hold %s" % pairs)
        with open("/proc/%d/status" % self.process.pid) as status:
            uid = re.search(r"^Uid:\s+(\d+)", status.read(), re.M).group(1)
        check(uid != "0", "the other listener runs as another account (uid %s)" % uid)

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


def free_port():
    """A port free on both loopback addresses of this namespace."""
    while True:
        with socket.socket(socket.AF_INET6) as probe:
            probe.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            probe.bind(("::1", 0))
            port = probe.getsockname()[1]
            with socket.socket(socket.AF_INET) as other:
                try:
                    other.bind(("127.0.0.1", port))
                    return port
                except OSError:
                    continue


def run_refused(binary, work, arguments):
    """Exit status and log of a server that is expected to end by itself."""
    environment = dict(os.environ, HOME=work, XDG_RUNTIME_DIR=os.path.join(work, "runtime"))
    os.makedirs(environment["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    try:
        done = subprocess.run([binary, "--no-pipe"] + arguments, env=environment, capture_output=True,
                              text=True, timeout=60)
    except subprocess.TimeoutExpired as expired:
        return None, expired.stdout or ""
    return done.returncode, done.stdout


def refused_ports(binary, work):
    port = free_port()
    cases = [
        ("--http-port", "::1", "HTTP server could not listen on port %d ([::1]:%d: Address already in use)"),
        ("--http-port", "127.0.0.1",
         "HTTP server could not listen on port %d (127.0.0.1:%d: Address already in use)"),
        ("--ws-port", "::1",
         "WebSocket server could not listen on port %d ([::1]:%d: Address already in use)"),
        ("--ws-port", "127.0.0.1",
         "WebSocket server could not listen on port %d (127.0.0.1:%d: Address already in use)"),
    ]
    for option, address, line in cases:
        squatter = Squatter([(address, port)])
        status, log = run_refused(binary, work, [option, str(port)])
        squatter.close()
        what = "%s %d, held at %s by another account" % (option, port, address)
        check(status == 1, what + ": the server exits with status 1 (got %s)" % status)
        check(line % (port, port) in log, what + ": the log names the port and the address")
        check("Application server not started" in log and "Application server started" not in log,
              what + ": the log says it did not start")
        if line % (port, port) not in log:
            print(log)


def picked_ports(binary, work):
    """The system's port range narrowed to eight ports, six of them held at
    127.0.0.1 by another account: the server must still find two ports free
    on both addresses, whichever the system offers first."""
    range_file = "/proc/sys/net/ipv4/ip_local_port_range"
    with open(range_file) as current:
        saved = current.read().split()
    low = 40000
    with open(range_file, "w") as narrowed:
        narrowed.write("%d %d" % (low, low + 7))
    squatter = Squatter([("127.0.0.1", port) for port in range(low, low + 6)])
    try:
        server = Server(binary, work)
    finally:
        # The clients below need ports of their own.
        squatter.close()
        with open(range_file, "w") as restored:
            restored.write(" ".join(saved))
    try:
        started = re.search(r"started on ports http: (\d+), ws: (\d+)", "".join(server.lines))
        http, ws = int(started.group(1)), int(started.group(2))
        check({http, ws} == {low + 6, low + 7},
              "ports of the system's choice are free on both addresses (%d, %d)" % (http, ws))
        both_addresses(http, ws)
        headers(server, ws)
        close_on_exec(server, ws)
    finally:
        server.stop()


def connects(address, port):
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    with socket.socket(family) as client:
        client.settimeout(10)
        try:
            client.connect((address, port))
            client.sendall(b"GET /content/index.html HTTP/1.0\r\nHost: localhost\r\n\r\n")
            return client.recv(64).startswith(b"HTTP/1.")
        except OSError:
            return False


def both_addresses(http, ws):
    for address in ("::1", "127.0.0.1"):
        check(connects(address, http), "HTTP answers at %s port %d" % (address, http))
        check(connects(address, ws), "WebSocket answers at %s port %d" % (address, ws))


def fetch(server, path, method="GET", token=True):
    request = urllib.request.Request(server.http + path, method=method,
                                     headers={"X-Quorvane-Token": server.token} if token else {})
    try:
        with urllib.request.urlopen(request, timeout=30) as answer:
            return answer.status, answer.headers
    except urllib.error.HTTPError as error:
        return error.code, error.headers


def headers(server, ws):
    policy = ("default-src 'self'; connect-src 'self' ws://localhost:%d ws://127.0.0.1:%d; "
              "img-src 'self' data: blob:; object-src 'none'; base-uri 'none'; form-action 'self'; "
              "frame-ancestors 'none'" % (ws, ws))
    cases = [
        # what, path, method, token, status, is a page, Cache-Control
        ("the page", "/content/index.html", "GET", True, 200, True, "no-store"),
        ("a JSON answer", "/websocket", "POST", True, 200, False, "no-store"),
        ("an error page", "/content/no-such-file.html", "GET", True, 404, True, "no-store"),
        ("a refusal without the token", "/volumes", "GET", False, 401, None, None),
        ("a style sheet", "/content/style.css", "GET", True, 200, False, "max-age=86400"),
    ]
    for what, path, method, token, status, page, cache in cases:
        got, answer = fetch(server, path, method, token)
        check(got == status, "%s: status %d (got %d)" % (what, status, got))
        check(answer.get("X-Content-Type-Options") == "nosniff", what + ": X-Content-Type-Options: nosniff")
        check(answer.get("Referrer-Policy") == "no-referrer", what + ": Referrer-Policy: no-referrer")
        if page is None:
            page = answer.get("Content-Type", "").startswith("text/html")
            cache = "no-store" if page or answer.get("Content-Type") == "application/json" else None
        if page:
            check(answer.get("Content-Security-Policy") == policy,
                  what + ": the page policy names this server's WebSocket port and forbids framing (%s)"
                  % answer.get("Content-Security-Policy"))
        else:
            check(answer.get("Content-Security-Policy") is None, what + ": no page policy")
        if cache:
            check(answer.get("Cache-Control") == cache, "%s: Cache-Control: %s (got %s)"
                  % (what, cache, answer.get("Cache-Control")))


def close_on_exec(server, ws):
    """Every socket the server holds, listening and accepted, is closed on
    exec; an accepted WebSocket connection is held open meanwhile."""
    pid = server.process.pid
    with socket.create_connection(("127.0.0.1", ws), timeout=10):
        sockets = []
        for name in os.listdir("/proc/%d/fd" % pid):
            try:
                if not os.readlink("/proc/%d/fd/%s" % (pid, name)).startswith("socket:"):
                    continue
                with open("/proc/%d/fdinfo/%s" % (pid, name)) as info:
                    flags = int(re.search(r"^flags:\s+(\d+)", info.read(), re.M).group(1), 8)
            except (FileNotFoundError, ProcessLookupError):
                continue
            sockets.append((name, flags))
    # Listening: two per web port; the pipe's; the accepted connection.
    check(len(sockets) >= 5, "the server's sockets are found (%d)" % len(sockets))
    open_on_exec = [name for name, flags in sockets if not flags & O_CLOEXEC]
    check(not open_on_exec, "every socket of the server is closed on exec (not: %s)" % open_on_exec)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    arguments = parser.parse_args()
    if os.environ.get(NAMESPACE_FLAG) is None:
        if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("setpriv"):
            print("skipped: needs root, unshare and setpriv (a private network namespace, another account)")
            return SKIP
        if subprocess.run(["unshare", "-n", "true"]).returncode != 0:
            print("skipped: cannot make a private network namespace here (unshare -n)")
            return SKIP
        os.environ[NAMESPACE_FLAG] = "1"
        os.execvp("unshare", ["unshare", "-n", sys.executable] + sys.argv)
    if subprocess.run(["ip", "link", "set", "lo", "up"]).returncode != 0:
        print("skipped: cannot bring the namespace's loopback up (ip link)")
        return SKIP
    with socket.socket(socket.AF_INET6) as probe:
        try:
            probe.bind(("::1", 0))
        except OSError:
            print("skipped: no IPv6 loopback here")
            return SKIP
    with tempfile.TemporaryDirectory() as work:
        # The other account must be able to run its listener from here.
        os.chmod(work, 0o755)
        refused_ports(arguments.binary, work)
        picked_ports(arguments.binary, work)
    print("%d failure(s)" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
