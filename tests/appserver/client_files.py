"""Files over the WebSocket with the browser client module, in headless
Chromium against the real server.

usage: client_files.py SERVER_BINARY

The page asks with fetchFile for a 50 MB file of random bytes, the
framework's own client module and an absent file at once, beside a call:
each file resolves with a Blob holding exactly its bytes and its type, the
absent one rejects with a ZkError carrying 404 and the server's reason, and
the call gets its own reply. Exits 77 (skipped) when Chromium is not
installed.
"""
import hashlib
import os
import random
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from module_page import check, content_folder, main, open_page  # noqa: E402

MODULE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ZKFramework", "AppServer",
                      "client", "client.js")

# The test page's script.
SCRIPT = """import { ZkClient, ZkError } from '/content/zkf/client.js';
const client = ZkClient.fromLocation();
window.client = client;
window.ZkError = ZkError;
window.hex = async (blob) => Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256',
    await blob.arrayBuffer()))).map((b) => b.toString(16).padStart(2, '0')).join('');
client.connect();
"""

ASK = """(async () => {
    const asked = await Promise.allSettled([client.fetchFile('/content/big.bin'),
        client.fetchFile('/content/zkf/client.js'), client.fetchFile('/content/absent.bin'),
        client.call('POST', '/websocket')]);
    const file = async (settled) => settled.status === 'fulfilled'
        ? [settled.value instanceof Blob, settled.value.size, settled.value.type, await hex(settled.value)]
        : ['rejected', String(settled.reason)];
    const absent = asked[2].reason;
    return [await file(asked[0]), await file(asked[1]),
            asked[2].status === 'rejected' ? [absent instanceof ZkError, absent.status, absent.reason] : ['resolved'],
            asked[3].status === 'fulfilled' ? typeof asked[3].value.websocketId : 'rejected'];
})()"""



def run(binary, work):
    content = content_folder(work, SCRIPT)
    big = random.Random(42).randbytes(50 * 1024 * 1024)
    with open(os.path.join(content, "big.bin"), "wb") as out:
        out.write(big)
    with open(MODULE, "rb") as module:
        module_bytes = module.read()
    server, browser, _ = open_page(binary, work, content)
    try:
        big_file, module_file, absent, call = browser.evaluate(ASK)
        check(big_file == [True, len(big), "text/plain", hashlib.sha256(big).hexdigest()],
              "the 50 MB file resolves whole as a Blob: %s" % big_file)
        check(module_file == [True, len(module_bytes), "text/javascript", hashlib.sha256(module_bytes).hexdigest()],
              "the client module, asked for at the same time, resolves whole: %s" % module_file)
        check(absent == [True, 404, "No such file"], "the absent file rejects with 404 and the reason: %s" % absent)
        check(call == "number", "a call beside the files gets its own reply: %s" % call)
        thrown = [error for error in browser.errors if not error.startswith("Failed to load resource")]
        check(not thrown, "nothing thrown in the page: %s" % thrown)
    finally:
        browser.close()
        server.send_signal(signal.SIGTERM)
        server.communicate(timeout=30)


main(run)
