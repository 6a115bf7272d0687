"""The report page of a 10^5-call trace: its size, the time kophost takes
to write it, and in headless Chromium the time to its first rows and to a
filter over every row. A measurement, not a test: it prints the figures
(bench/README.md keeps them) with their goals.

  /usr/bin/python3 bench/report_page.py [KOPHOST] [CALLS]
KOPHOST defaults to build/native-release/bin/kophost, CALLS to 100000.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "report"))
from big_trace import write_big_trace  # noqa: E402
from browser import Browser  # noqa: E402

kophost = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "native-release", "bin", "kophost")
calls = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
work = tempfile.mkdtemp(prefix="kophost-report-bench-")
trace = os.path.join(work, "big.jsonl")
page = os.path.join(work, "big.html")
calls, rows = write_big_trace(trace, calls)

writes = []
for _ in range(5):
    t = time.perf_counter()
    subprocess.run([kophost, "report", trace, "--html", page], check=True)
    writes.append(time.perf_counter() - t)

b = Browser()
firsts, filters, searches, folds = [], [], [], []
try:
    for _ in range(5):
        t = time.perf_counter()
        b.open(page)
        # get() returns after the load event, when the script has drawn the
        # first rows; wait for them to be sure.
        while not b.driver.execute_script("return document.querySelector('#trace .trow') !== null"):
            time.sleep(0.005)
        firsts.append(time.perf_counter() - t)
        # The page's own clock: from a change of the filter to the rows
        # drawn (the count is set in the same pass).
        filters.append(b.driver.execute_script("""
            var box = document.querySelector('#trace input[data-kind="out"]');
            var t = performance.now(); box.click(); var a = performance.now() - t;
            box.click(); return a;"""))
        searches.append(b.driver.execute_script("""
            var v = window.kophostReport.viewer, t = performance.now();
            var s = document.querySelector('#trace input.search');
            s.value = 'group 777'; s.dispatchEvent(new Event('input'));
            return new Promise(function (done) { setTimeout(function () {
              done(performance.now() - t - 120); }, 125); });"""))
        folds.append(b.driver.execute_script("""
            var t = performance.now();
            document.querySelector('#trace button.foldall').click();
            var a = performance.now() - t;
            document.querySelector('#trace button.unfoldall').click(); return a;"""))
finally:
    b.close()

print("report page of a trace of %d calls (%d rows)" % (calls, rows))
print("  trace %.1f MB, page %.1f MB" % (os.path.getsize(trace) / 1e6, os.path.getsize(page) / 1e6))
print("  write the page:     median %.2f s (goal < 2 s)" % statistics.median(writes))
print("  open to first rows: median %.2f s (goal < 1 s)" % statistics.median(firsts))
print("  kind filter:        median %.0f ms (goal < 200 ms)" % statistics.median(filters))
print("  search (first, with its index): median %.0f ms" % statistics.median(searches))
print("  fold all:           median %.0f ms" % statistics.median(folds))
