"""The browser client module (/content/zkf/client.js) in headless Chromium
against the real server.

usage: client_module.py SERVER_BINARY

Serves a test page that imports the module from quorvane-server and checks,
in the page: a request over HTTP and one over the WebSocket (a promise per
tag), error replies on both (a ZkError with the status and reason), an event to this
client (a copy's "job.done"), a link with a proof, the token taken out of
the page's address, a dropped connection after which the client attaches
under its own id again, a client whose token the server cannot prove it
holds (it stops, 'untrusted'), and a server restart while the page stays
open: the client goes offline, reconnects by itself with its back-off,
attaches under the new server's id and gets its events again. Exits 77
(skipped) when Chromium is not installed.
"""
import json
import os
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from chromium import start_server  # noqa: E402
from module_page import check, content_folder, main, open_page  # noqa: E402

# The test page's script.
SCRIPT = """import { ZkClient, ZkError } from '/content/zkf/client.js';
const client = ZkClient.fromLocation({ firstDelay: 100, longestDelay: 400 });
window.client = client;
window.ZkError = ZkError;
window.states = [];
window.attached = [];
window.done = [];
client.onState = (state) => window.states.push(state);
client.on('connected', (id) => window.attached.push(id));
client.on('job.done', (done) => window.done.push(done));
window.ready = client.connect();
"""



def stop_server(server):
    server.send_signal(signal.SIGTERM)
    server.communicate(timeout=30)


def copy_done(browser, source, target):
    """Starts a copy over the WebSocket; the job's "job.done" event as the page got it."""
    job = browser.evaluate(f"client.call('POST', '/jobs/copy', {{from: {json.dumps(source)}, "
                           f"to: {json.dumps(target)}, websocketId: client.clientId}}).then((a) => a.job)")
    browser.wait_for(f"window.done.some((d) => d.job === {job})", "the copy's job.done event arrives")
    return browser.evaluate(f"window.done.find((d) => d.job === {job})")


def run(binary, work):
    content = content_folder(work, SCRIPT)
    source = os.path.join(work, "source.txt")
    with open(source, "w") as out:
        out.write("copied by the client module test\n")
    server, browser, runtime = open_page(binary, work, content)
    try:
        volumes = browser.evaluate("client.request('GET', '/volumes').then((v) => Array.isArray(v))")
        check(volumes is True, "a request over HTTP resolves with the JSON answer")
        listing = browser.evaluate(f"client.call('GET', '/files?path=' + encodeURIComponent({json.dumps(work)}))"
                                   ".then((items) => items.map((item) => item.path))")
        check(source in listing, "a request over the WebSocket resolves with its reply's params")
        error = browser.evaluate("client.request('GET', '/files?path=relative')"
                                 ".then(() => null, (e) => [e instanceof ZkError, e.status, e.reason])")
        check(error[0] is True and error[1] == 400, "an HTTP error reply rejects: %s" % error)
        error = browser.evaluate("client.call('GET', '/files?path=relative')"
                                 ".then(() => null, (e) => [e instanceof ZkError, e.status, e.reason])")
        check(error[0] is True and error[1] == 400 and error[2],
              "a WebSocket error reply rejects with the status and reason the server gave: %s" % error)
        # Several calls at once are told apart by their tags.
        tags = browser.evaluate("Promise.all([1, 2, 3].map(() => client.call('POST', '/websocket')))"
                                ".then((ids) => ids.map((a) => a.websocketId))")
        check(len(set(tags)) == 3, "three calls at once get their own replies: %s" % tags)
        done = copy_done(browser, source, os.path.join(work, "copy1.txt"))
        check(done["result"] == "success", "the event reached this client: %s" % done)
        check("token" not in browser.evaluate("location.href"), "the token is taken out of the page's address")
        link = browser.evaluate(f"client.signedUrl('/files?path=' + encodeURIComponent({json.dumps(work)}))"
                                ".then((url) => fetch(url).then((r) => [url, r.status]))")
        check(link[1] == 200 and "zkf_link=" in link[0] and "token" not in link[0],
              "a link with a proof is served: %s" % link)

        # A dropped connection: the client attaches under its own id again,
        # so events for work it started still reach it.
        kept_id = browser.evaluate("client.clientId")
        browser.evaluate("window.attached = []; client._socket.close()")
        browser.wait_for("window.attached.length === 1 && client.state === 'online'", "the client attaches again")
        check(browser.evaluate("[client.clientId, client.resumed]") == [kept_id, True],
              "it kept its id: %s" % browser.evaluate("[client.clientId, client.resumed]"))
        done = copy_done(browser, source, os.path.join(work, "copy1b.txt"))
        check(done["result"] == "success", "events reach it under its id")

        # A client whose token the server at its address cannot prove it
        # holds stops before it sends any proof.
        browser.evaluate("window.other = new client.constructor({ token: '0'.repeat(32), "
                         "wsPort: client.wsPort, firstDelay: 100 }); window.other.connect(); true")
        browser.wait_for("window.other.state === 'untrusted'", "a server that cannot prove the token is not trusted")
        browser.evaluate("window.attached = [client.clientId]")

        first_id = browser.evaluate("client.clientId")
        stop_server(server)
        browser.wait_for("window.client.state !== 'online'", "the client notices the server went")
        pending = browser.evaluate("client.call('GET', '/volumes').then(() => null, (e) => e.status)")
        check(pending == 0, "a call while offline rejects with status 0")
        server, _ = start_server(binary, work, runtime, "--content", content)
        browser.wait_for("window.client.state === 'online' && window.attached.length === 2",
                         "the client reconnects to the restarted server")
        states = browser.evaluate("window.states")
        check("offline" in states and states[-1] == "online", "states through the restart: %s" % states)
        check(browser.evaluate("client.clientId") is not None and browser.evaluate("window.attached[1]") is not None,
              "attached again after the restart (ids %s, %s)" % (first_id, browser.evaluate("client.clientId")))
        done = copy_done(browser, source, os.path.join(work, "copy2.txt"))
        check(done["result"] == "success", "events reach the page after the restart")
        # The refused requests and connections are logged by the browser itself.
        thrown = [error for error in browser.errors if not error.startswith("Failed to load resource")]
        check(not thrown, "nothing thrown in the page: %s" % thrown)
    finally:
        browser.close()
        stop_server(server)


main(run)
