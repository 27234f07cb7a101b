"""A folder of 100,000 items listed through the server, beside ls.

usage: listing.py SERVER [ITEMS]

For each round (BENCH_ROUNDS, default 3), alternating with the peers:
- server, first page: time to the first byte and to the last byte of the
  first page of 200 items (what the web client asks for first);
- server, first page sorted by size: the same page in the order of the
  items' sizes, which needs a look at every item (as `ls -l` does);
- before each first page the folder gets a new version (an item made and
  removed), so no order the server keeps is reused: every first page is
  read and sorted anew;
- server, whole folder: every item's details, page by page (10,000 a page),
  time to the first byte and to the last;
- the server's resident memory before, and its peak during, the whole
  listing (VmRSS, then VmHWM);
- the worst latency of a small GET (/content/index.html, one after the
  other on another connection) while the listing runs;
- peers: `ls -f` (names only) and `ls -l` (a stat per item, as the details
  need) on the same folder, output discarded.
Prints the medians with their ranges, and the ratios of the whole listing
to `ls -l`, of the first page to `ls -f` and of the first page by size to
`ls -l`.
"""
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))


def start_server(binary, work):
    environment = dict(os.environ, HOME=work, XDG_RUNTIME_DIR=os.path.join(work, "runtime"))
    os.makedirs(os.path.join(work, "runtime"), mode=0o700, exist_ok=True)
    server = subprocess.Popen([binary, "--no-pipe"], env=environment,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    for line in server.stdout:
        found = re.search(r"Client URL: (\S+)", line)
        if found:
            address = urllib.parse.urlparse(found.group(1))
            query = urllib.parse.parse_qs(address.query)
            threading.Thread(target=lambda: [None for _ in server.stdout], daemon=True).start()
            # The token is in the fragment, which a browser never sends.
            return server, "http://127.0.0.1:" + query["http_port"][0], urllib.parse.parse_qs(address.fragment)["token"][0]
    raise SystemExit("the server logged no client URL")


def memory(pid, field):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    return 0


def timed_get(url, token):
    """(seconds to the first byte, seconds to the last, body)."""
    started = time.monotonic()
    request = urllib.request.Request(url, headers={"X-Quorvane-Token": token})
    with urllib.request.urlopen(request, timeout=120) as answer:
        first = answer.read(1)
        first_at = time.monotonic()
        body = first + answer.read()
    return first_at - started, time.monotonic() - started, body


def whole_listing(base, token, folder, total):
    first_byte = None
    started = time.monotonic()
    for start in range(0, total, 10000):
        url = "%s/files?path=%s&start=%d&count=10000" % (base, urllib.parse.quote(folder, safe=""), start)
        first, _, _ = timed_get(url, token)
        if first_byte is None:
            first_byte = time.monotonic() - started
    return first_byte, time.monotonic() - started


def new_version(folder):
    """Makes and removes an item, so the server reads and sorts the folder again."""
    marker = os.path.join(folder, ".bench-new-version")
    open(marker, "w").close()
    os.remove(marker)


def worst_small_get(base, stop):
    worst = 0.0
    while not stop.is_set():
        started = time.monotonic()
        with urllib.request.urlopen(base + "/content/index.html", timeout=60) as answer:
            answer.read()
        worst = max(worst, time.monotonic() - started)
    return worst


def run_ls(arguments):
    started = time.monotonic()
    subprocess.run(["ls"] + arguments, stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - started


def summary(values, unit="ms", scale=1000.0):
    values = [value * scale for value in values]
    return "%.1f %s (%.1f-%.1f)" % (statistics.median(values), unit, min(values), max(values))


def main():
    binary = sys.argv[1]
    items = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    work = tempfile.mkdtemp(prefix="qv-bench-listing-")
    folder = os.path.join(work, "many")
    os.makedirs(folder)
    for number in range(items):
        with open(os.path.join(folder, "item_%06d.txt" % number), "w") as out:
            out.write("x")
    server, base, token = start_server(binary, work)
    results = {key: [] for key in ("page_first", "page_last", "size_first", "size_last", "all_first", "all_last", "rss",
                                   "worst", "ls_f", "ls_l")}
    try:
        for _ in range(ROUNDS):
            results["ls_f"].append(run_ls(["-f", folder]))
            page = "%s/files?path=%s&start=0&count=200&hidden=0" % (base, urllib.parse.quote(folder, safe=""))
            new_version(folder)
            first, last, _ = timed_get(page, token)
            results["page_first"].append(first)
            results["page_last"].append(last)
            new_version(folder)
            first, last, _ = timed_get(page + "&sort=size&order=desc", token)
            results["size_first"].append(first)
            results["size_last"].append(last)
            results["ls_l"].append(run_ls(["-l", folder]))
            before = memory(server.pid, "VmRSS")
            stop = threading.Event()
            probe_result = {}
            probe = threading.Thread(target=lambda: probe_result.setdefault("worst", worst_small_get(base, stop)))
            probe.start()
            first, last = whole_listing(base, token, folder, items)
            stop.set()
            probe.join()
            results["all_first"].append(first)
            results["all_last"].append(last)
            results["rss"].append(memory(server.pid, "VmHWM") - before)
            results["worst"].append(probe_result["worst"])
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)
    print("folder of %d items, %d rounds (median, range)" % (items, ROUNDS))
    print("  first page of 200:  first byte %s, last byte %s" % (summary(results["page_first"]), summary(results["page_last"])))
    print("  first page by size: first byte %s, last byte %s" % (summary(results["size_first"]), summary(results["size_last"])))
    print("  whole folder:       first byte %s, last byte %s" % (summary(results["all_first"]), summary(results["all_last"])))
    print("  RSS rise (peak):    %s" % summary(results["rss"], "MB", 1e-6))
    print("  worst small GET meanwhile: %s" % summary(results["worst"]))
    print("  ls -f: %s   ls -l: %s" % (summary(results["ls_f"]), summary(results["ls_l"])))
    ratios_all = [a / b for a, b in zip(results["all_last"], results["ls_l"])]
    ratios_page = [a / b for a, b in zip(results["page_last"], results["ls_f"])]
    print("  whole folder / ls -l: %.2f (%.2f-%.2f)" % (statistics.median(ratios_all), min(ratios_all), max(ratios_all)))
    print("  first page / ls -f:   %.2f (%.2f-%.2f)" % (statistics.median(ratios_page), min(ratios_page), max(ratios_page)))
    ratios_size = [a / b for a, b in zip(results["size_last"], results["ls_l"])]
    print("  first page by size / ls -l: %.2f (%.2f-%.2f)" % (statistics.median(ratios_size), min(ratios_size),
                                                            max(ratios_size)))


main()
