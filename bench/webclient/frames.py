"""The web client on a folder of 100,000 items, in headless Chromium against
the real server: the time from the click on the folder to its first rows
beside the time of the listing request they wait for, and the frames while
the list is scrolled by touch-pad gestures (from Chromium's performance
trace: the time between frames drawn, and the longest task on the page's
main thread).

usage: frames.py SERVER_BINARY [item-count]
"""
import json
import os
import shutil
import signal
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "host"))
from chromium import Browser, start_server  # noqa: E402
from page_actions import row, row_selector  # noqa: E402

ROUNDS = 5


def first_rows(browser, folder):
    """ms from the click on the folder to its first row, and of the listing request."""
    browser.evaluate("""(() => {
        window.qvShown = 0;
        performance.clearResourceTimings();
        new MutationObserver((changes, observer) => {
            if (document.querySelector('#files tr[data-path$="/000000"]')) {
                window.qvShown = performance.now();
                observer.disconnect();
            }
        }).observe(document.getElementById('files'), {childList: true, subtree: true, attributes: true});
        window.qvOpened = performance.now();
    })()""")
    browser.click(row_selector(folder) + " .item-name")
    browser.wait_for("window.qvShown", "the first rows show", timeout=60)
    shown = browser.evaluate("window.qvShown - window.qvOpened")
    request = browser.evaluate("performance.getEntriesByType('resource').filter((e) => "
                               "e.name.includes('/files?')).map((e) => e.duration)[0]")
    return shown, request


def traced_scroll(browser):
    """Scrolls the list down and up by gestures under Chromium's trace: the
    intervals between frames drawn and the longest main-thread task (ms)."""
    browser.call("Tracing.start", {"transferMode": "ReportEvents", "traceConfig": {"includedCategories": [
        "devtools.timeline", "disabled-by-default-devtools.timeline.frame", "toplevel"]}})
    box = browser.evaluate("(() => { const b = document.getElementById('files-scroller')"
                           ".getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2]; })()")
    for distance in (-6000, -20000, 12000):
        browser.call("Input.synthesizeScrollGesture", {"x": box[0], "y": box[1], "yDistance": distance,
                                                       "speed": 4000, "gestureSourceType": "mouse"})
    browser.socket.send(json.dumps({"id": 999999, "method": "Tracing.end", "sessionId": browser.session}))
    events = []
    while True:
        message = json.loads(browser.socket.recv())
        if message.get("method") == "Tracing.dataCollected":
            events.extend(message["params"]["value"])
        elif message.get("method") == "Tracing.tracingComplete":
            break
    # The page's main thread: the renderer's, as the trace's metadata names it.
    main_threads = {(event["pid"], event["tid"]) for event in events if event.get("ph") == "M"
                    and event.get("name") == "thread_name" and event["args"].get("name") == "CrRendererMain"}
    draws = sorted(event["ts"] for event in events if event.get("name") in ("DrawFrame", "Graphics.Pipeline")
                   and event.get("ph") in ("I", "i", "b", "X"))
    intervals = [(later - earlier) / 1000 for earlier, later in zip(draws, draws[1:])]
    tasks = [event.get("dur", 0) / 1000 for event in events
             if event.get("name") in ("RunTask", "ThreadControllerImpl::RunTask") and event.get("ph") == "X"
             and (event["pid"], event["tid"]) in main_threads]
    return intervals, max(tasks or [0])


def main():
    binary = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    work = tempfile.mkdtemp(prefix="qv-bench-web-")
    home = os.path.join(work, "home")
    folder = os.path.join(home, "many")
    os.makedirs(folder)
    for number in range(count):
        open(os.path.join(folder, "%06d" % number), "w").close()
    server, url = start_server(binary, home, os.path.join(work, "runtime"))
    browser = Browser(os.path.join(work, "profile"))
    try:
        browser.call("Page.navigate", {"url": url})
        browser.wait_for("location.href.startsWith('http') && document.readyState === 'complete'", "the page loads")
        browser.resize(1280, 800)
        browser.wait_for(row(folder), "the home folder is listed")
        shown, requests, intervals, longest = [], [], [], []
        for _ in range(ROUNDS):
            ours, listing = first_rows(browser, folder)
            shown.append(ours)
            requests.append(listing)
            frames, task = traced_scroll(browser)
            intervals.extend(frames)
            longest.append(task)
            browser.click(".crumb:nth-last-child(2)")
            browser.wait_for(row(folder), "the home folder is listed again")
        ratios = [ours / listing for ours, listing in zip(shown, requests)]
        print(f"folder of {count} items, {ROUNDS} rounds")
        print(f"  first rows after the click: median {statistics.median(shown):.0f} ms; listing request: median "
              f"{statistics.median(requests):.0f} ms; first rows / request: {statistics.median(ratios):.2f} "
              f"({min(ratios):.2f}-{max(ratios):.2f})")
        if intervals:
            intervals.sort()
            p95 = intervals[int(len(intervals) * 0.95)]
            print(f"  frames while scrolling: {len(intervals)}, median interval {statistics.median(intervals):.1f} ms, "
                  f"95th percentile {p95:.1f} ms, longest {intervals[-1]:.1f} ms")
            frame = 1000 / 60
            print(f"  frame interval, 95th percentile / 60 Hz: {p95:.1f} ms {frame:.1f} ms {p95 / frame:.2f} (-)")
        print(f"  longest main-thread task while scrolling: {max(longest):.1f} ms")
    finally:
        browser.close()
        server.send_signal(signal.SIGINT)
        server.communicate(timeout=60)
        shutil.rmtree(work, ignore_errors=True)


main()
