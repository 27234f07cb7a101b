"""Asks the server for files over WebSocket, for the end-to-end tests.

usage: ws_file.py URL read PATH...
       ws_file.py URL stall PATH

"read" sends {"path": PATH, "tag": "tN"} for every PATH at once (N counts
from 0), then takes the replies: a file's reply (status 0, params
[{"size", "contentType", "file"}]) and the binary messages that carry its
file number, or an error reply. It prints one line per tag, in the order of
the paths:
    tN file SIZE TYPE sha256 HEX
    tN error STATUS REASON
and "unmatched N" when N bytes came under no announced file, "other N" for
N messages that answer no request. It stops when every request is answered
(a file once all its bytes came) or the connection ends.
"stall" sends the request, prints "sent", reads nothing until a line
arrives on standard input, then reads until the connection ends and prints
"bytes N closed" (N counting the files' bytes).
"""
import hashlib
import json
import os
import struct
import sys

import websocket

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import qvsocket  # noqa: E402


class Replies:
    def __init__(self, tags):
        self.lines = {}
        self.tags = tags
        self.files = {}  # file number -> [tag, size, type, received, digest]
        self.unmatched = 0
        self.other = 0
        self.total = 0

    def done(self):
        return len(self.lines) == len(self.tags) and not self.files

    def text(self, data):
        message = json.loads(data)
        tag = message.get("tag")
        if message.get("method") != "zkf.ws.reply" or tag not in self.tags or tag in self.lines:
            self.other += 1
            return
        params = message["params"][0]
        if message["status"] != 0:
            self.lines[tag] = "%s error %s %s" % (tag, params["status"], params["error"])
            return
        entry = [tag, params["size"], params["contentType"], 0, hashlib.sha256()]
        if entry[1] == 0:
            self.finish(entry)
        else:
            self.files[params["file"]] = entry

    def binary(self, data):
        number = struct.unpack("<I", data[:4])[0] if len(data) >= 4 else None
        entry = self.files.get(number)
        if entry is None:
            self.unmatched += len(data)
            return
        entry[3] += len(data) - 4
        self.total += len(data) - 4
        entry[4].update(data[4:])
        if entry[3] >= entry[1]:
            del self.files[number]
            self.finish(entry)

    def finish(self, entry):
        tag, size, content_type, received, digest = entry
        self.lines[tag] = "%s file %d %s sha256 %s" % (tag, received, content_type, digest.hexdigest())


def receive(connection, replies, until_done):
    while not (until_done and replies.done()):
        try:
            opcode, data = connection.recv_data(control_frame=False)
        except (websocket.WebSocketConnectionClosedException, ConnectionError, OSError):
            return
        if opcode == websocket.ABNF.OPCODE_CLOSE:
            return
        if opcode == websocket.ABNF.OPCODE_BINARY:
            replies.binary(data)
        elif opcode == websocket.ABNF.OPCODE_TEXT:
            replies.text(data.decode("utf-8"))
        elif not data:
            return


def main():
    url, mode, paths = sys.argv[1], sys.argv[2], sys.argv[3:]
    connection = qvsocket.connect(url, timeout=60, suppress_origin=True)
    tags = ["t%d" % index for index in range(len(paths))]
    for tag, path in zip(tags, paths):
        connection.send(json.dumps({"path": path, "tag": tag}))
    replies = Replies(tags)
    if mode == "read":
        receive(connection, replies, True)
        for tag in tags:
            print(replies.lines.get(tag, tag + " missing"))
        if replies.unmatched:
            print("unmatched", replies.unmatched)
        if replies.other:
            print("other", replies.other)
    else:
        print("sent", flush=True)
        sys.stdin.readline()
        receive(connection, replies, False)
        print("bytes", replies.total, "closed", flush=True)
    sys.stdout.flush()
    connection.close()


main()
