"""Finding and looking at files with the host's "files" resource, against the real server.

usage: browsing.py SERVER

- Listings sorted by name (natural and locale-aware, in a locale the test
  builds for the server), size, time and type, both ways, folders first;
  filtered case- and accent-insensitively, "total" counting what is left;
  a 100,000-item folder against its reference order, page after page.
- Pages of one order stay right when the folder changes: a new item shows
  at once, a grown file within the time a content order is kept.
- Thumbnails from the user's thumbnail cache: served as they are when
  fresh; 404 with the reason when missing, stale, of another URI or a link.
- Properties (GET /files/details): a file, a folder, a link, a missing
  item, and (as root, in a private mount namespace) an item on a file
  system mounted read-only, which the user may read but not write, rename
  or trash.
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import struct
import time
import urllib.error
import urllib.parse
import urllib.request
import zlib

from hostserver import FAILURES, Server, check

# Ordered as people expect in English: case ignored, accents with their
# letter, numbers by value. Each word is followed by the numbers 0..9999.
WORDS = ["apple", "Äsop", "banana", "Cherry", "éclair", "edge", "file", "Öl", "rhubarb", "zebra"]
PER_WORD = 10000
# The most an order depending on contents is kept (ListingCache).
CONTENT_ORDER_AGE = 2.0


def quoted(path):
    return urllib.parse.quote(path, safe="")


def names(items):
    return [os.path.basename(item["path"]) for item in items]


def listing(server, folder, query=""):
    """(status, answer) of a listing; "busy" or "took longer" (503, 504: a loaded machine) is asked again, as
    clients do, twice at most."""
    for attempt in range(3):
        status, body = server.get("/files?path=%s%s" % (quoted(folder), query))
        if status not in (503, 504):
            break
        print("(asked again after %d)" % status, flush=True)
    return status, (json.loads(body) if status == 200 else body)


def make_locale(work):
    """A private copy of en_US.UTF-8 (LOCPATH), so the test needs no locale installed system-wide."""
    folder = os.path.join(work, "locales")
    os.makedirs(folder)
    made = subprocess.run(["localedef", "-i", "en_US", "-f", "UTF-8", os.path.join(folder, "en_US.UTF-8")],
                          capture_output=True, text=True)
    # localedef warns (status 1) about some locale sources yet writes them.
    usable = os.path.isdir(os.path.join(folder, "en_US.UTF-8"))
    check(usable, "en_US.UTF-8 built for the server: %s" % made.stderr[-200:])
    return {"LOCPATH": folder, "LANG": "en_US.UTF-8", "LC_ALL": ""}


def check_large_folder(server, work):
    folder = os.path.join(work, "large")
    os.makedirs(folder)
    reference = []
    for word in WORDS:
        for number in range(PER_WORD):
            reference.append("%s%d" % (word, number))
    shuffled = sorted(reference, key=lambda name: hash(name))
    for name in shuffled:
        open(os.path.join(folder, name), "w").close()

    started = time.monotonic()
    status, first = listing(server, folder, "&sort=name&start=0&count=200")
    first_page = time.monotonic() - started
    check(status == 200 and first.get("total") == len(reference), "the 100,000-item folder is listed: %s" % str(first)[:100])
    got = []
    pages_started = time.monotonic()
    for start in range(0, len(reference), 10000):
        status, page = listing(server, folder, "&sort=name&start=%d&count=10000" % start)
        if status != 200:
            check(False, "page at %d answered %d" % (start, status))
            return
        got.extend(names(page["items"]))
    pages = time.monotonic() - pages_started
    mismatch = next((index for index, (a, b) in enumerate(zip(got, reference)) if a != b), None)
    check(got == reference, "the name order is the reference order (case ignored, accents with their letter, "
          "file2 before file10); first difference at %s: %s" %
          (mismatch, got[mismatch - 2:mismatch + 3] if mismatch is not None else len(got)))
    status, page = listing(server, folder, "&sort=name&order=desc&start=0&count=3")
    check(status == 200 and names(page["items"]) == list(reversed(reference))[:3], "descending name order: %s" % page)
    status, page = listing(server, folder, "&filter=%s&start=0&count=200" % quoted("ASOP12"))
    expected = sorted([n for n in reference if n.startswith("Äsop12")], key=reference.index)
    check(status == 200 and page["total"] == 111 and names(page["items"]) == expected,
          "a filter without its accent and in capitals finds Äsop12..: %s" % (page if status != 200 else page["total"]))
    started = time.monotonic()
    status, page = listing(server, folder, "&sort=size&order=desc&start=0&count=200")
    size_page = time.monotonic() - started
    check(status == 200 and page["total"] == len(reference), "sorted by size, the first page")
    print("figures: first page of 100,000 by name (cold) %.2f s, the ten pages of 10,000 after it %.2f s, "
          "first page by size (cold) %.2f s" % (first_page, pages, size_page), flush=True)


def check_orders(server, work):
    folder = os.path.join(work, "orders")
    os.makedirs(os.path.join(folder, "Zsub"))
    os.makedirs(os.path.join(folder, "asub"))
    files = [  # name, size, modified, type
        ("notes.txt", 300, 1_600_000_300, "text/plain"),
        ("b.png", 100, 1_600_000_100, "image/png"),
        ("page.html", 200, 1_600_000_500, "text/html"),
        ("a.png", 500, 1_600_000_200, "image/png"),
        ("data.bin", 400, 1_600_000_400, "application/octet-stream"),
    ]
    for name, size, modified, _ in files:
        path = os.path.join(folder, name)
        with open(path, "wb") as out:
            out.write(b"x" * size)
        os.utime(path, (modified, modified))
    folders = ["asub", "Zsub"]
    by = {
        "size": [f[0] for f in sorted(files, key=lambda f: f[1])],
        "modified": [f[0] for f in sorted(files, key=lambda f: f[2])],
        "type": [f[0] for f in sorted(files, key=lambda f: (f[3], f[0]))],
        "name": sorted(f[0] for f in files),
    }
    for key, ascending in by.items():
        for order, expected_files in (("asc", ascending), ("desc", list(reversed(ascending)))):
            expected = (folders if order == "asc" else list(reversed(folders))) + expected_files
            status, items = listing(server, folder, "&sort=%s&order=%s" % (key, order))
            check(status == 200 and names(items) == expected,
                  "sort=%s order=%s: folders first, then %s (%s)" % (key, order, expected, names(items) if status == 200 else items))
    for query in ("sort=colour", "order=up", "sort=", "filter=" + "x" * 1025):
        status, body = listing(server, folder, "&" + query)
        check(status == 400, "?%s is answered 400 (%d)" % (query[:20], status))

    # A new item shows in the next listing of the same order; a file that
    # grew moves once the kept order is older than its age.
    status, before = listing(server, folder, "&sort=size&order=desc")
    with open(os.path.join(folder, "new.txt"), "wb") as out:
        out.write(b"y" * 50)
    status, after = listing(server, folder, "&sort=size&order=desc")
    check(status == 200 and names(after)[-1] == "new.txt", "a new item shows at once: %s" % names(after))
    with open(os.path.join(folder, "new.txt"), "wb") as out:
        out.write(b"y" * 1000)
    time.sleep(CONTENT_ORDER_AGE + 0.3)
    status, grown = listing(server, folder, "&sort=size&order=desc")
    check(status == 200 and names(grown)[2] == "new.txt", "a file that grew moves up: %s" % names(grown))


def check_filter(server, work):
    folder = os.path.join(work, "filter")
    os.makedirs(os.path.join(folder, "Cafés"))
    for name in ("Café au lait.txt", "CAFE.md", "cafeteria", "coffee", "naïve", ".cafe-hidden", "ＣＡＦＥ wide"):
        open(os.path.join(folder, name), "w").close()
    cases = [  # filter, hidden, expected
        ("cafe", "", ["Cafés", ".cafe-hidden", "CAFE.md", "Café au lait.txt", "cafeteria", "ＣＡＦＥ wide"]),
        ("CAFÉ", "&hidden=0", ["Cafés", "CAFE.md", "Café au lait.txt", "cafeteria", "ＣＡＦＥ wide"]),
        ("ïv", "", ["naïve"]),
        ("NAIVE", "", ["naïve"]),
        ("tea", "", []),
        ("au l", "", ["Café au lait.txt"]),
    ]
    for text, hidden, expected in cases:
        status, page = listing(server, folder, "&filter=%s%s&start=0&count=100" % (quoted(text), hidden))
        ok = status == 200 and page["total"] == len(expected) and sorted(names(page["items"])) == sorted(expected)
        check(ok, "filter %r%s keeps %s (%s)" % (text, hidden, expected, page))


def check_details(server, work):
    folder = os.path.join(work, "details")
    os.makedirs(os.path.join(folder, "inner"))
    for name in ("one", "two", ".three"):
        open(os.path.join(folder, "inner", name), "w").close()
    text = os.path.join(folder, "readme.txt")
    with open(text, "w") as out:
        out.write("hello\n")
    os.chmod(text, 0o640)
    pdf = os.path.join(folder, "document")
    with open(pdf, "wb") as out:
        out.write(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n")
    os.symlink("readme.txt", os.path.join(folder, "link"))

    def details(path):
        status, body = server.get("/files/details?path=" + quoted(path))
        return status, (json.loads(body) if status == 200 else body)

    status, facts = details(text)
    facts = facts if status == 200 else {}
    check(status == 200 and facts.get("kind") == "file" and facts.get("size") == 6 and
          facts.get("mimeType") == "text/plain" and facts.get("typeDescription"),
          "a file: kind, size, type: %s" % facts)
    check(facts.get("owner") == "root" or facts.get("uid") == os.geteuid(), "its owner: %s" % facts.get("owner"))
    check(facts.get("permissions") == 0o640 and facts.get("permissionsText") == "rw-r-----",
          "its permission bits: %s" % facts.get("permissionsText"))
    stat = os.lstat(text)
    check(abs(facts.get("modified", 0) - stat.st_mtime) < 0.001 and abs(facts.get("changed", 0) - stat.st_ctime) < 0.001
          and "accessed" in facts, "its times: %s" % {k: facts.get(k) for k in ("modified", "accessed", "changed", "created")})
    system = facts.get("fileSystem", {})
    check(system.get("mountPoint") and system.get("type") and system.get("capacity", 0) > 0 and "available" in system,
          "its file system and free space: %s" % system)
    check(facts.get("canRead") is True and facts.get("canWrite") is True and facts.get("canRename") is True and
          facts.get("canTrash") is True, "the user may read, write, rename and trash it")

    status, facts = details(pdf)
    check(status == 200 and facts.get("mimeType") == "application/pdf",
          "a file without an extension is typed by its content: %s" % (facts.get("mimeType") if status == 200 else facts))
    status, facts = details(os.path.join(folder, "inner"))
    check(status == 200 and facts.get("kind") == "folder" and facts.get("items") == 3 and
          facts.get("mimeType") == "inode/directory", "a folder: its item count and type: %s" % facts)
    status, facts = details(os.path.join(folder, "link"))
    check(status == 200 and facts.get("kind") == "link" and facts.get("linkTarget") == "readme.txt",
          "a link: described as itself with its target: %s" % facts)
    status, _ = details(os.path.join(folder, "missing"))
    check(status == 404, "a missing item is 404 (%d)" % status)
    status, _ = server.get("/files/details?path=relative")
    check(status == 400, "a relative path is 400 (%d)" % status)


def png_with_texts(texts):
    """A PNG's chunks around the text chunks given (not a picture anyone could decode: none is needed)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    body = chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 6, 0, 0, 0))
    for keyword, text in texts:
        body += chunk(b"tEXt", keyword.encode() + b"\0" + text.encode())
    return b"\x89PNG\r\n\x1a\n" + body + chunk(b"IEND", b"")


def check_thumbnails(server, work):
    picture = os.path.join(work, "pictures", "holiday-1.jpg")
    os.makedirs(os.path.dirname(picture))
    with open(picture, "wb") as out:
        out.write(b"not decoded by the server")
    os.utime(picture, (1_700_000_000, 1_700_000_000))
    uri = "file://" + urllib.parse.quote(picture)
    name = hashlib.md5(uri.encode()).hexdigest() + ".png"
    normal = os.path.join(work, "cache", "thumbnails", "normal")
    os.makedirs(normal)

    def thumbnail(path, size=None):
        query = "/files/thumbnail?path=" + quoted(path) + ("&size=" + size if size else "")
        request = urllib.request.Request(server.http + query, headers={"X-Quorvane-Token": server.token})
        try:
            with urllib.request.urlopen(request, timeout=30) as answer:
                return answer.status, answer.headers.get("Content-Type"), answer.read()
        except urllib.error.HTTPError as error:
            return error.code, error.headers.get("Content-Type"), error.read()

    status, _, body = thumbnail(picture)
    check(status == 404 and b"No thumbnail" in body, "no thumbnail in the cache: 404 with the reason (%d %s)" % (status, body))
    fresh = png_with_texts([("Thumb::URI", uri), ("Thumb::MTime", "1700000000")])
    with open(os.path.join(normal, name), "wb") as out:
        out.write(fresh)
    status, kind, body = thumbnail(picture)
    check(status == 200 and kind == "image/png" and body == fresh, "a fresh thumbnail is served as it is (%d %s)" % (status, kind))
    status, kind, body = thumbnail(picture, "large")
    check(status == 200 and body == fresh, "the other size when only it is there (%d)" % status)
    os.utime(picture, (1_700_000_100, 1_700_000_100))
    status, _, body = thumbnail(picture)
    check(status == 404 and b"not of the file" in body, "a thumbnail older than the file is not served (%d %s)" % (status, body))
    os.utime(picture, (1_700_000_000, 1_700_000_000))
    with open(os.path.join(normal, name), "wb") as out:
        out.write(png_with_texts([("Thumb::URI", uri + "-other"), ("Thumb::MTime", "1700000000")]))
    status, _, _ = thumbnail(picture)
    check(status == 404, "a thumbnail of another URI is not served (%d)" % status)
    os.remove(os.path.join(normal, name))
    planted = os.path.join(work, "planted.png")
    with open(planted, "wb") as out:
        out.write(fresh)
    os.symlink(planted, os.path.join(normal, name))
    status, _, _ = thumbnail(picture)
    check(status == 404, "a link in the cache is never followed (%d)" % status)
    for path, size, expected in ((picture, "huge", 400), (os.path.dirname(picture), None, 400),
                                 (picture + "-missing", None, 404)):
        status, _, _ = thumbnail(path, size)
        check(status == expected, "thumbnail of %s size %s: %d (%d)" % (os.path.basename(path), size, expected, status))


def check_read_only(server, work):
    """An item on a file system mounted read-only (root's own files: the mount refuses)."""
    source = os.path.join(work, "ro-source")
    target = os.path.join(work, "ro")
    os.makedirs(source)
    os.makedirs(target)
    with open(os.path.join(source, "kept.txt"), "w") as out:
        out.write("kept")
    subprocess.run(["mount", "--bind", source, target], check=True)
    subprocess.run(["mount", "-o", "remount,bind,ro", target], check=True)
    try:
        status, body = server.get("/files/details?path=" + quoted(os.path.join(target, "kept.txt")))
        facts = json.loads(body) if status == 200 else {}
        check(status == 200 and facts.get("canRead") is True and facts.get("canWrite") is False and
              facts.get("canRename") is False and facts.get("canTrash") is False and
              facts.get("fileSystem", {}).get("readOnly") is True,
              "on a read-only mount: readable, not writable, renamable or trashable: %s" % facts)
    finally:
        subprocess.run(["umount", target])


def main():
    binary = sys.argv[1]
    private_mounts = os.geteuid() == 0 and shutil.which("unshare") is not None
    if private_mounts and os.environ.get("QV_PRIVATE_MOUNTS") != "1":
        os.environ["QV_PRIVATE_MOUNTS"] = "1"
        os.execvp("unshare", ["unshare", "-m", "--propagation", "private", sys.executable] + sys.argv)
    work = tempfile.mkdtemp(prefix="qv-browsing-")
    server = None
    try:
        server = Server(binary, work, dict(make_locale(work), XDG_CACHE_HOME=os.path.join(work, "cache")))
        check_thumbnails(server, work)
        check_orders(server, work)
        check_filter(server, work)
        check_details(server, work)
        if private_mounts:
            check_read_only(server, work)
        else:
            print("skip the read-only mount (needs root)")
        check_large_folder(server, work)
        seconds, status = server.stop()
        if status != 0:
            print("".join(server.lines[-60:]))
        check(status == 0, "the server stopped cleanly (%s)" % status)
    finally:
        if server and server.process.poll() is None:
            server.process.kill()
        shutil.rmtree(work, ignore_errors=True)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
