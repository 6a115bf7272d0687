"""Headless Chromium for the report page tests and the bench, driven with
Debian's chromium-driver and python3-selenium.

Chromium is found on PATH (chromium, chromium-browser, google-chrome) or at
KOPHOST_CHROMIUM; its driver on PATH or at KOPHOST_CHROMEDRIVER. Flags keep
it off the network; --no-sandbox only for root, where Chromium refuses to
start without it.
"""
import os
import shutil
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def find_chromium():
    path = os.environ.get("KOPHOST_CHROMIUM")
    if path:
        return path
    for name in ("chromium", "chromium-browser", "google-chrome", "chrome"):
        found = shutil.which(name)
        if found:
            return found
    raise SystemExit("no chromium found on PATH (set KOPHOST_CHROMIUM)")


def find_driver():
    path = os.environ.get("KOPHOST_CHROMEDRIVER") or shutil.which("chromedriver")
    if not path:
        raise SystemExit("no chromedriver found on PATH (set KOPHOST_CHROMEDRIVER)")
    return path


class Browser:
    """One headless Chromium with a fresh profile, removed on close."""

    def __init__(self, width=1400, height=1000):
        self.profile = tempfile.mkdtemp(prefix="kophost-chromium-")
        opts = webdriver.ChromeOptions()
        opts.binary_location = find_chromium()
        for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + self.profile,
                     "--window-size=%d,%d" % (width, height)):
            opts.add_argument(flag)
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            opts.add_argument("--no-sandbox")
        opts.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service(find_driver()), options=opts)

    def open(self, path):
        self.driver.get("file://" + os.path.abspath(path))

    def console(self):
        """Console messages since the last call."""
        return self.driver.get_log("browser")

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)
