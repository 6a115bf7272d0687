"""The report pages as a person sees them: each kind of page made by
kophost (natively, or the win32 build under wine), opened from file:// in
headless Chromium, and its rendered page checked: status counts, a FAIL row
that opens to its reproduce line, a call in flight that leads to its row, a
fold that hides nested calls and shows them again, filters that hide
exactly the rows they should, hostile names shown as text with no script
run and no console message, and a page of 10^5 calls that opens with its
first rows. A screenshot of each page goes to OUT/screenshots.

  report_pages_test.py --kophost CMD... --bin DIR --samples DIR --out DIR
(CMD: the kophost program, with wine before it for the win32 build; DIR:
where the test modules are.)
"""
import argparse
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser  # noqa: E402
from big_trace import write_big_trace  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

HOSTILE = "</script><img src=x onerror=alert(1)>"

failures = []
passes = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what)
    (passes if cond else failures).append(what)


class Kophost:
    def __init__(self, cmd, bindir, out):
        self.cmd, self.bindir, self.out = cmd, bindir, out
        self.win32 = any(c.endswith(".exe") for c in cmd)

    def module(self, name):
        return name + (".dll" if self.win32 else ".so")

    def run(self, *args, expect=None, env=None):
        p = subprocess.run(self.cmd + list(args), cwd=self.bindir, capture_output=True,
                           stdin=subprocess.DEVNULL, timeout=600,
                           env=dict(os.environ, **(env or {})))
        if expect is not None and p.returncode != expect:
            raise SystemExit("kophost %s: exit %d, expected %d\n%s" % (
                " ".join(args), p.returncode, expect, p.stderr.decode(errors="replace")))
        return p

    def path(self, name):
        return os.path.join(self.out, name)


def rows_of(path):
    rows = []
    with open(path, "rb") as f:
        for line in f:
            line = line.strip()
            if line:
                j = json.loads(line)
                if j.get("dir") != "header":
                    rows.append(j)
    return rows


def shown_count(b, section="#trace"):
    text = b.driver.find_element(By.CSS_SELECTOR, section + " .count").text
    return int(text.split()[1].replace(",", ""))


def quiet_console(b, page):
    msgs = b.console()
    check(not msgs, page + ": no console message (%s)" % msgs[:3])


def shot(b, k, name):
    os.makedirs(k.path("screenshots"), exist_ok=True)
    b.driver.save_screenshot(os.path.join(k.path("screenshots"), name + ".png"))


def open_page(b, path):
    b.open(path)
    for _ in range(100):
        if b.driver.execute_script("return document.documentElement.dataset.ready") == "true":
            return
        time.sleep(0.05)
    raise SystemExit(path + ": the page never became ready")


def set_value(b, css, value):
    el = b.driver.find_element(By.CSS_SELECTOR, css)
    el.clear()
    el.send_keys(value)


def wait_count(b, want, section="#trace"):
    for _ in range(60):
        if shown_count(b, section) == want:
            return want
        time.sleep(0.05)
    return shown_count(b, section)


def validate_pages(b, k):
    bad = k.module("fake_component_bad")
    k.run("validate", bad, "--timeout", "3", "--json", k.path("validate.json"),
          "--html", k.path("validate-direct.html"), expect=1)
    k.run("report", k.path("validate.json"), "--html", k.path("validate.html"), expect=0)
    report = json.load(open(k.path("validate.json"), encoding="utf-8"))
    summary = report["summary"]
    for page in ("validate.html", "validate-direct.html"):
        open_page(b, k.path(page))
        for status in ("PASS", "FAIL", "SKIP", "CRASH", "TIMEOUT", "SLOW"):
            n = b.driver.find_element(By.CSS_SELECTOR, '#counts .tile[data-status="%s"] .n' % status)
            check(int(n.text) == summary[status.lower()],
                  "%s: %s count %s is the report's %d" % (page, status, n.text, summary[status.lower()]))
            word = b.driver.find_element(By.CSS_SELECTOR, '#counts .tile[data-status="%s"] .w' % status)
            check(word.text == status, "%s: the %s count says its word" % (page, status))
        failed = [c for c in report["checks"] if c["status"] == "FAIL"]
        check(bool(failed), page + ": the module has a FAIL check")
        row = b.driver.find_element(By.CSS_SELECTOR, 'details.check[data-name="%s"]' % failed[0]["name"])
        line = row.find_element(By.CSS_SELECTOR, ".reproduce")
        seen = "return arguments[0].checkVisibility()"
        check(not b.driver.execute_script(seen, line), page + ": a closed row hides its reproduce line")
        row.find_element(By.TAG_NAME, "summary").click()
        check(b.driver.execute_script(seen, line) and line.text == failed[0]["reproduce"],
              page + ": the FAIL row opens to its reproduce line")
        facts = b.driver.find_element(By.CSS_SELECTOR, "#summary dl.facts").text
        check(report["moduleFile"]["sha256"] in facts and "page made" in facts and
              (page != "validate.html" or "report written" in facts),
              page + ": the header names the module's SHA-256 and the times")
        badge_text = row.find_element(By.CSS_SELECTOR, "summary .badge").text
        check(badge_text == "FAIL", page + ": the row says FAIL in words")
        shot(b, k, page.replace(".html", ""))
        quiet_console(b, page)

    # validate --html keeps each check's trace: the call in flight of the
    # crash leads to its row.
    open_page(b, k.path("validate-direct.html"))
    crashed = [c for c in report["checks"] if c["status"] == "CRASH"][0]
    row = b.driver.find_element(By.CSS_SELECTOR, 'details.check[data-name="%s"]' % crashed["name"])
    row.find_element(By.TAG_NAME, "summary").click()
    link = row.find_element(By.CSS_SELECTOR, "a.inflight")
    check(link.text == crashed["inFlight"][0], "the crash's call in flight is listed")
    link.click()
    sel = b.driver.find_elements(By.CSS_SELECTOR, "#trace .trow.sel")
    check(len(sel) == 1 and "no answer" in sel[0].text and " 900 " in sel[0].text,
          "the call in flight opens its row in the trace (%s)" % [s.text for s in sel])
    shot(b, k, "validate-inflight")
    quiet_console(b, "validate-direct.html, in flight")

    # A check that ran out of its budget is SLOW on the page too, counted
    # and shown in its own colours, not as a skipped one.
    k.run("validate", k.module("misbehave_slow"), "--check", "identity", "--timeout", "0.3",
          "--html", k.path("validate-slow.html"), expect=1, env={"MISBEHAVE_SLOW_MS": "100"})
    open_page(b, k.path("validate-slow.html"))
    n = b.driver.find_element(By.CSS_SELECTOR, '#counts .tile[data-status="SLOW"] .n')
    check(n.text == "1", "the slow check is counted as SLOW (%s)" % n.text)
    badge = b.driver.find_element(By.CSS_SELECTOR, 'details.check[data-name="identity"] summary .badge')
    check(badge.text == "SLOW" and "s-SLOW" in badge.get_attribute("class"),
          "the slow check's badge is SLOW (%s)" % badge.get_attribute("class"))
    quiet_console(b, "validate-slow.html")


def trace_page(b, k):
    hostile_script = k.path("hostile.kop")
    with open(hostile_script, "wb") as f:
        f.write(b"path\nconnect\ncreate\nnotify 0xE303\n")
        f.write(b'add "' + HOSTILE.encode() + b'" "<!-- \x01\x1b[31m -->"\n')
        f.write(b'get "' + HOSTILE.encode() + b'"\n')
        f.write(b'add accent "#808080"\nset accent "\xff\xfe caf\xc3\xa9"\ndestroy\ndisconnect\n')
    trace = k.path("hostile.jsonl")
    k.run("run", k.module("hueworkshop"), "--component-path", k.samples, "--no-store", "--quiet",
          "--script", hostile_script, "--trace", trace, expect=0)
    k.run("report", trace, "--html", k.path("trace.html"), expect=0)
    rows = rows_of(trace)
    open_page(b, k.path("trace.html"))
    check(shown_count(b) == len(rows), "trace.html: every row is counted (%d)" % len(rows))

    # Search: exactly the rows that name the hostile attribute.
    set_value(b, "#trace input.search", "onerror=alert")
    want = sum(1 for r in rows if "onerror=alert" in json.dumps(r, ensure_ascii=False))
    check(wait_count(b, want) == want and want >= 3, "search shows the %d rows that hold the text" % want)
    drawn = b.driver.find_elements(By.CSS_SELECTOR, "#trace .trow")
    check(len(drawn) == want and all(HOSTILE in d.text for d in drawn),
          "the hostile attribute name shows as text in every such row")
    check(not b.driver.find_elements(By.TAG_NAME, "img"), "no img element came from the data")
    drawn[0].click()
    detail = b.driver.find_element(By.CSS_SELECTOR, "#trace .detail").text
    check(HOSTILE in detail and "\\x01\\x1b[31m" in detail,
          "the detail shows the name and the control characters as text")
    shot(b, k, "trace-hostile")
    set_value(b, "#trace input.search", "caf")
    time.sleep(0.3)
    texts = [d.text for d in b.driver.find_elements(By.CSS_SELECTOR, "#trace .trow")]
    check(any("\\xff\\xfe caf\u00e9" in t for t in texts), "invalid UTF-8 of the script shows as \\xHH")
    check(any("\ufffd\ufffd caf\u00e9" in t for t in texts), "invalid UTF-8 in module text shows as U+FFFD")
    b.driver.find_element(By.CSS_SELECTOR, "#trace input.search").clear()
    set_value(b, "#trace input.search", " ")
    b.driver.find_element(By.CSS_SELECTOR, "#trace input.search").clear()
    b.driver.execute_script(
        "var s=document.querySelector('#trace input.search');s.dispatchEvent(new Event('input'))")
    check(wait_count(b, len(rows)) == len(rows), "clearing the search shows every row again")

    # Filters by kind, object and message hide exactly the rows they should.
    b.driver.find_element(By.CSS_SELECTOR, '#trace input[data-kind="note"]').click()
    notes = sum(1 for r in rows if r["dir"] == "note")
    check(wait_count(b, len(rows) - notes) == len(rows) - notes and notes > 0,
          "leaving notes out hides the %d notes and nothing else" % notes)
    b.driver.find_element(By.CSS_SELECTOR, '#trace input[data-kind="note"]').click()
    pick = b.driver.find_element(By.CSS_SELECTOR, "#trace select.object")
    for opt in pick.find_elements(By.TAG_NAME, "option"):
        if opt.text == "cfgitem#1":
            opt.click()
    want = sum(1 for r in rows if "cfgitem#1" in (r.get("from"), r.get("to")))
    check(wait_count(b, want) == want and want > 0, "the object filter keeps the %d rows of cfgitem#1" % want)
    pick.find_elements(By.TAG_NAME, "option")[0].click()
    set_value(b, "#trace input.msgs", "830, 800")
    want = sum(1 for r in rows if r.get("msg") in (830, 800) and r["dir"] in ("host>module", "module>host"))
    check(wait_count(b, want) == want and want > 0, "the message filter keeps the %d calls of 830 and 800" % want)
    b.driver.find_element(By.CSS_SELECTOR, "#trace input.msgs").clear()
    b.driver.execute_script(
        "var s=document.querySelector('#trace input.msgs');s.dispatchEvent(new Event('input'))")
    check(wait_count(b, len(rows)) == len(rows), "an empty message filter shows every row")

    # A fold hides the nested calls of connectServices and shows them again.
    conn = [i for i, r in enumerate(rows) if r.get("op") == "connectServices"][0]
    nested = 0
    for r in rows[conn + 1:]:
        if r["depth"] <= rows[conn]["depth"]:
            break
        nested += 1
    row = b.driver.find_element(By.CSS_SELECTOR, '#trace .trow[data-row="%d"]' % conn)
    row.find_element(By.CSS_SELECTOR, "button.fold").click()
    check(wait_count(b, len(rows) - nested) == len(rows) - nested and nested > 0,
          "folding connectServices hides its %d nested rows" % nested)
    check(not b.driver.find_elements(By.CSS_SELECTOR, '#trace .trow[data-row="%d"]' % (conn + 1)),
          "the first nested row is gone from the page")
    shot(b, k, "trace-folded")
    row = b.driver.find_element(By.CSS_SELECTOR, '#trace .trow[data-row="%d"]' % conn)
    row.find_element(By.CSS_SELECTOR, "button.fold").click()
    check(wait_count(b, len(rows)) == len(rows), "unfolding shows them again")
    check(b.driver.find_elements(By.CSS_SELECTOR, '#trace .trow[data-row="%d"]' % (conn + 1)),
          "the first nested row is back")
    check(b.driver.find_elements(By.CSS_SELECTOR, "#coverage table.cov"), "the coverage tables are there")
    shot(b, k, "trace")
    b.driver.find_element(By.CSS_SELECTOR, "#coverage").location_once_scrolled_into_view
    shot(b, k, "coverage")
    quiet_console(b, "trace.html")

    # Debug output and a box whose bytes are not UTF-8.
    k.run("run", k.module("fake_component_badtext"), "--no-store", "--quiet",
          "--html", k.path("badtext.html"), expect=0)
    open_page(b, k.path("badtext.html"))
    texts = " ".join(d.text for d in b.driver.find_elements(By.CSS_SELECTOR, "#trace .trow"))
    check("bad \\xff\\xfe text" in texts, "debug output that is not UTF-8 shows its bytes as \\xHH")
    check("Capt\\xe9on" in texts and "bad \\xc3 box" in texts, "a box's caption and text show as \\xHH")
    check(b.driver.find_elements(By.CSS_SELECTOR, "#trace .trow.k-box .mark.box"), "the box row is marked")
    shot(b, k, "badtext")
    quiet_console(b, "badtext.html")
    return trace


def explore_page(b, k):
    out = k.path("explore")
    k.run("explore", k.module("fault_crash_sequence"), "--seed", "1", "--runs", "400", "--out", out,
          "--json", k.path("explore.json"), expect=1)
    k.run("report", k.path("explore.json"), "--html", k.path("explore.html"), expect=0)
    summary = json.load(open(k.path("explore.json"), encoding="utf-8"))
    f = summary["failures"][0]
    open_page(b, k.path("explore.html"))
    box = b.driver.find_element(By.CSS_SELECTOR, ".failure")
    check(box.find_element(By.CSS_SELECTOR, "pre.script").text == "\n".join(f["lines"]),
          "the shrunk script is shown as text")
    check(box.find_element(By.CSS_SELECTOR, ".reproduce").text == f["reproduce"],
          "the failure's reproduce line is shown")
    shot(b, k, "explore")
    box.find_element(By.CSS_SELECTOR, "button.open-trace").click()
    sel = b.driver.find_elements(By.CSS_SELECTOR, "#trace .trow.sel")
    check(len(sel) == 1 and "410" in sel[0].text and "no answer" in sel[0].text,
          "its trace opens at the call in flight (%s)" % [s.text for s in sel])
    shot(b, k, "explore-trace")
    quiet_console(b, "explore.html")

    # run --html of a life that crashes: the page is written on the way out,
    # with the call in flight.
    script = k.path("crash.kop")
    with open(script, "w") as f:
        f.write("path\nconnect\ndestroy\n")
    tmp = k.path("tmp")
    os.makedirs(tmp, exist_ok=True)
    k.run("run", k.module("fault_crash_sequence"), "--no-store", "--quiet", "--script", script,
          "--html", k.path("run-crash.html"), expect=70, env={"TMPDIR": tmp})
    open_page(b, k.path("run-crash.html"))
    rows = b.driver.find_elements(By.CSS_SELECTOR, "#trace .trow.m-noanswer")
    check(len(rows) == 1 and "410 destroy" in rows[0].text,
          "run --html of a crash shows the call in flight (%s)" % [r.text for r in rows])
    if not k.win32:  # wine's temporary folder is its own
        check(os.listdir(tmp) == [], "run --html leaves no temporary trace behind (%s)" % os.listdir(tmp))
    shot(b, k, "run-crash")
    quiet_console(b, "run-crash.html")


def compare_page(b, k, hostile):
    life = k.path("life.jsonl")
    k.run("run", k.module("hueworkshop"), "--component-path", k.samples, "--no-store", "--quiet",
          "--trace", life, expect=0)
    cli = k.run("compare", life, hostile, "--html", k.path("compare-direct.html"), expect=1)
    k.run("report", "--compare", life, hostile, "--html", k.path("compare.html"), expect=0)
    last = [ln for ln in cli.stdout.decode().splitlines() if "only in the first" in ln][0].split()
    only_first, only_second = int(last[0]), int(last[last.index("first,") + 1])
    for page in ("compare.html", "compare-direct.html"):
        open_page(b, k.path(page))

        def n(kind):
            return int(b.driver.find_element(By.CSS_SELECTOR, '#drift .tile[data-drift="%s"] .n' % kind).text)
        check(n("changed") + n("onlyFirst") == only_first and n("changed") + n("onlySecond") == only_second,
              "%s: the drift counts add up to compare's %d and %d" % (page, only_first, only_second))
        total = shown_count(b, "#compare")
        b.driver.find_element(By.CSS_SELECTOR, "#compare input.onlydrift").click()
        drift = n("changed") + n("onlyFirst") + n("onlySecond")
        check(wait_count(b, drift, "#compare") == drift and drift < total,
              "%s: drift only shows the %d drifting steps" % (page, drift))
        shot(b, k, page.replace(".html", ""))
        quiet_console(b, page)


def big_page(b, k):
    trace = k.path("big.jsonl")
    calls, rows = write_big_trace(trace, 100000)
    k.run("report", trace, "--html", k.path("big.html"), expect=0)
    start = time.time()
    open_page(b, k.path("big.html"))
    first = b.driver.find_elements(By.CSS_SELECTOR, "#trace .trow")
    print("     10^5 calls: page open with its first rows in %.2f s" % (time.time() - start))
    check(0 < len(first) < 200, "the 10^5-call page draws only the rows in view (%d)" % len(first))
    check(first[0].text.startswith("#1"), "it opens with its first row")
    check(shown_count(b) == rows, "and counts all %d rows" % rows)
    b.driver.find_element(By.CSS_SELECTOR, '#trace input[data-kind="out"]').click()
    outs = calls * 3 // 4
    check(wait_count(b, rows - outs) == rows - outs, "a kind filter over 10^5 rows hides the %d calls out" % outs)
    shot(b, k, "big")
    quiet_console(b, "big.html")


def error_cases(k):
    broken = k.path("broken.jsonl")
    with open(broken, "w") as f:
        f.write('{"dir":"header","format":"kophost-trace","version":2}\n'
                '{"dir":"note","seq":1,"depth":0,"from":"host","text":"x"}\n{"dir": 5}\n')
    page = k.path("kept.html")
    with open(page, "w") as f:
        f.write("before")
    p = k.run("report", broken, "--html", page)
    err = p.stderr.decode(errors="replace")
    check(p.returncode == 2 and "broken.jsonl: line 3:" in err,
          "a trace that does not parse: exit 2 naming the file and line (%r)" % err)
    check(open(page).read() == "before", "and the page that was there is left as it was")
    p = k.run("report", k.path("no-such.json"), "--html", page)
    check(p.returncode == 2 and "no-such.json: no such file" in p.stderr.decode(errors="replace"),
          "a missing input: exit 2")
    check(not [n for n in os.listdir(k.out) if ".tmp-" in n], "no temporary page is left behind")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kophost", nargs="+", required=True)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--samples", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    k = Kophost(a.kophost, a.bin, os.path.abspath(a.out))
    k.samples = a.samples
    error_cases(k)
    b = Browser()
    try:
        validate_pages(b, k)
        hostile = trace_page(b, k)
        explore_page(b, k)
        compare_page(b, k, hostile)
        big_page(b, k)
    finally:
        b.close()
    print("%d passed, %d failed" % (len(passes), len(failures)))
    if failures:
        print("failed:\n  " + "\n  ".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
