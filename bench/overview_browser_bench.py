#!/usr/bin/python3
"""The overview of 10,000 reports in headless Chromium: how long the index takes to open (until
its script has brought the filter to life), median of 3; and a filter keystroke over the rows.

    overview_browser_bench.py OVERVIEW-BENCH QUORVANE-CLI
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from selenium.webdriver.common.by import By

import headless_chromium

BENCH, CLI = sys.argv[1], sys.argv[2]
REPORTS = 10000
RUNS = 3


def main():
    work = tempfile.mkdtemp(prefix="quorvane-overview-bench-")
    driver = None
    try:
        made = subprocess.run([BENCH, CLI, "--reports", str(REPORTS), "--captures", "1",
                               "--folder", work, "--only-write"], capture_output=True, text=True)
        print(made.stdout.strip())
        if made.returncode != 0:
            print(made.stderr)
            return 1
        index = os.path.join(work, "overview", "index.html")
        driver = headless_chromium.start("--window-size=1200,1600")
        ready = ("return document.readyState === 'complete' && "
                 "!document.querySelector('#reports .controls').hidden")
        opens = []
        for _ in range(RUNS):
            driver.get("about:blank")
            started = time.monotonic()
            driver.get("file://" + index)
            while not driver.execute_script(ready):
                time.sleep(0.01)
            opens.append(time.monotonic() - started)
        rows = driver.execute_script("return document.querySelectorAll('#reports .chunk > [role=row]').length")
        started = time.monotonic()
        driver.find_element(By.CSS_SELECTOR, "#reports input[type=search]").send_keys("logger-9999")
        shown = driver.execute_script(
            "return Array.prototype.filter.call(document.querySelectorAll('#reports .chunk > [role=row]'),"
            " function (row) { return !row.hidden; }).length")
        typed = time.monotonic() - started
        opens.sort()
        median = opens[len(opens) // 2]
        met = median <= 3.0 and rows == REPORTS and shown == 1
        print(f"index of {rows} reports ({os.path.getsize(index) / 1e6:.1f} MB) opens in "
              f"{median:.2f} s (median of {RUNS}: {', '.join(f'{s:.2f}' for s in opens)}); a "
              f"filter of 11 keystrokes to 1 row: {typed:.2f} s through WebDriver"
              f"{'  met' if met else '  MISSED'}   target: <= 3 s")
        return 0 if met else 3
    finally:
        if driver is not None:
            driver.quit()
        shutil.rmtree(work, ignore_errors=True)


sys.exit(main())
