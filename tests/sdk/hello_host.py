"""The example host, built against an installed SDK only, run and talked to
over HTTP, WebSocket and the IPC socket.

usage: hello_host.py BUILD_DIR CXX_COMPILER QVPIPE

Installs the SDK of BUILD_DIR into a prefix inside it, configures and builds
examples/hello-host against that prefix with the same compiler, starts it
and checks: a resource answered from a job, a JobSync-waited batch (over HTTP
and over the IPC socket with qvpipe), an event to the calling WebSocket
client only (the request knows its client's id), every resource of its own
protected by default (401 without the token over HTTP, never the token in a
request line; WebSocket handshakes must show it) while content stays open,
refusals that name what is wrong, --help printing the usage alone, and an
end on SIGTERM with status 0.
"""
import json
import os
import re
import signal
import subprocess
import urllib.error
import urllib.request

import websocket

import sdk_install

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "hello-host")
FAILURES = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        FAILURES.append(what)


TOKEN = {}


def http(base, path, method="GET", body=None, headers=None):
    """(status, parsed JSON or text) of one request; it shows the token
    unless headers are given."""
    data = json.dumps(body).encode() if body is not None else None
    request = urllib.request.Request(base + path, data=data, method=method,
                                     headers=TOKEN if headers is None else headers)
    try:
        with urllib.request.urlopen(request, timeout=30) as answer:
            status, text = answer.status, answer.read().decode()
    except urllib.error.HTTPError as error:
        status, text = error.code, error.read().decode()
    try:
        return status, json.loads(text)
    except ValueError:
        return status, text


def client(ws_url, base, token):
    """An attached WebSocket client and its id; its handshake shows the token."""
    client_id = http(base, "/websocket", "POST")[1]["websocketId"]
    connection = websocket.create_connection(ws_url, timeout=20, suppress_origin=True,
                                             header=["X-Zkf-Token: " + token])
    connection.send(json.dumps({"attach": {"websocketId": client_id, "client": "hello-test"}}))
    # A round trip makes sure the attach has been handled.
    connection.send(json.dumps({"path": "/websocket", "mthd": 3, "tag": "sync"}))
    while json.loads(connection.recv()).get("tag") != "sync":
        pass
    return client_id, connection


def talk(base, ws_url, token, pipe, qvpipe):
    status, page = http(base, "/content/index.html")
    check(status == 200 and 'src="hello.js"' in page, "the example's page loads its script")
    status, script = http(base, "/content/hello.js")
    check(status == 200 and "/content/zkf/client.js" in script, "the example's script imports the client module")
    status, module = http(base, "/content/zkf/client.js")
    check(status == 200 and "export class ZkClient" in module, "the framework serves the client module")
    for path in ("/filesize?path=/etc/hostname", "/squares?count=3", "/secret", "/nothing/here"):
        check(http(base, path, headers={})[0] == 401, "without the token %s is 401" % path)
    status, answer = http(base, "/squares?count=0")
    check(status == 400 and answer.get("error") == "count: not a whole number from 1 to 1000",
          "a bad count is refused with its reason: %s" % answer)
    status, answer = http(base, "/greet", "POST", {"name": "Ada"})
    check(status == 400 and "WebSocket" in answer.get("error", ""), "greet over HTTP names no client: %s" % answer)
    status, answer = http(base, "/filesize?path=" + os.path.abspath(__file__))
    check(status == 200 and answer["bytes"] == os.path.getsize(__file__), "file size answered from a job")
    status, answer = http(base, "/filesize?path=/no/such/file")
    check(status == 404, "a missing file is 404 from the job: %s" % status)
    status, answer = http(base, "/squares?count=100")
    check(status == 200 and answer == {"count": 100, "sum": 338350}, "JobSync batch: %s" % answer)

    check(http(base, "/secret", headers={"X-Zkf-Token": "0" * 32})[0] == 401, "a wrong token is 401")
    status, answer = http(base, "/secret")
    check(status == 200 and "secret" in answer, "the secret with the token header")
    check(http(base, "/secret?token=" + token, headers={})[0] == 401, "never the token in the request line")
    try:
        websocket.create_connection(ws_url, timeout=20, suppress_origin=True)
        check(False, "a WebSocket handshake without the token is refused")
    except websocket.WebSocketBadStatusException as refusal:
        check(refusal.status_code == 401, "a WebSocket handshake without the token is refused")

    _, caller = client(ws_url, base, token)
    _, other = client(ws_url, base, token)
    caller.send(json.dumps({"path": "/greet", "mthd": 3, "tag": "g1", "body": json.dumps({"name": "Ada"})}))
    seen = {}
    while len(seen) < 2:
        message = json.loads(caller.recv())
        seen[message.get("method")] = message
    check(seen["hello.greeted"]["params"][0] == {"name": "Ada"}, "the event reached the caller")
    reply = seen["zkf.ws.reply"]
    check(reply["tag"] == "g1" and reply["status"] == 0, "the greet request's reply, by its tag")
    # The event went out before the caller's reply; a round trip on the other
    # connection shows whatever reached it by then.
    other.send(json.dumps({"path": "/websocket", "mthd": 3, "tag": "after"}))
    stray = []
    while True:
        message = json.loads(other.recv())
        if message.get("tag") == "after":
            break
        stray.append(message)
    check(not stray, "the other client got no event: %s" % stray)
    caller.send(json.dumps({"path": "/secret", "tag": "s1"}))
    reply = json.loads(caller.recv())
    check(reply.get("tag") == "s1" and reply.get("status") == 0 and "secret" in reply["params"][0],
          "the secret over a WebSocket whose handshake showed the token: %s" % reply)
    caller.close()
    other.close()

    piped = subprocess.run([qvpipe, "--pipe", pipe, "/squares?count=3"], stdout=subprocess.PIPE, text=True)
    check(piped.returncode == 0 and json.loads(piped.stdout) == {"count": 3, "sum": 14},
          "JobSync batch over the IPC socket: %s" % piped.stdout.strip())


def main():
    build_dir, compiler, qvpipe = sdk_install.arguments("QVPIPE")
    work = sdk_install.work_folder(build_dir, "hello-host")
    prefix = os.path.join(work, "prefix")
    sdk_install.install(build_dir, prefix)
    build = os.path.join(work, "build")
    sdk_install.build_project(SOURCE, build, prefix, compiler)
    pipe = os.path.join(work, "runtime", "pipe")
    os.makedirs(os.path.dirname(pipe), mode=0o700)
    own_log = os.path.join(work, "hello.log")
    if os.path.exists(own_log):
        os.remove(own_log)
    host = subprocess.Popen([os.path.join(build, "hello-host"), "--pipe", pipe, "--log", own_log],
                            stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    log, url = [], None
    for line in host.stdout:
        log.append(line)
        found = re.search(r"Client URL: (\S+)", line)
        if found:
            url = found.group(1)
            break
    try:
        if not url:
            raise SystemExit("hello-host logged no client URL:\n" + "".join(log))
        address, fragment = url.split("#", 1)
        query = dict(part.split("=", 1) for part in address.split("?", 1)[1].split("&"))
        token = dict(part.split("=", 1) for part in fragment.split("&"))["token"]
        TOKEN["X-Zkf-Token"] = token
        base = "http://localhost:" + query["http_port"]
        talk(base, "ws://127.0.0.1:%s/" % query["ws_port"], token, pipe, qvpipe)
        # A component that owns its output (adoptOutput) writes each line at once.
        with open(own_log) as written:
            check("[INF] HelloFile: Serving " + url in written.read(), "the host's own log stream has its line")
    finally:
        host.send_signal(signal.SIGTERM)
        try:
            rest, _ = host.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            host.kill()
            rest, _ = host.communicate()
        log.append(rest)
    check(host.returncode == 0, "SIGTERM ends hello-host with status 0 (%s)" % host.returncode)
    usage = subprocess.run([os.path.join(build, "hello-host"), "--help"], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
    lines = usage.stdout.splitlines()
    check(usage.returncode == 0 and lines[0] == "usage: hello-host [options]" and usage.stderr == ""
          and all(line.startswith("  ") for line in lines[1:]) and any("--log FILE" in line for line in lines),
          "--help prints the usage alone, the host's own option too: %s" % usage.stdout)
    if FAILURES:
        print("".join(log))
        raise SystemExit("%d check(s) failed" % len(FAILURES))


main()
