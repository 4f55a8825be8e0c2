#!/usr/bin/python3
"""The view of one capture with a full audit log (512 entries) in headless Chromium: how long
the page takes to open, and how long a keystroke in the filter takes to answer. Then the view
of a very long report (100,000 blocks of one reply line each): its size and how long it takes
to open.

    view_browser_bench.py QUORVANE-CLI
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from selenium.webdriver.common.by import By

import headless_chromium

CLI = sys.argv[1]
RUNS = 5


def report_of_512_entries(path):
    with open(path, "wb") as file:
        file.write(b"\r\nLogger Diagnostic Data 07\\03\\2024 09:05:03\r\nREADY\r\n\r\nAudit Log.\r\n")
        for slot in range(512):
            minutes = 60 * 24 * 400 - slot * 97
            day, minute = divmod(minutes, 60 * 24)
            year, month, day = 2023 + day // 336, 1 + day // 28 % 12, 1 + day % 28
            direction = (b"In ,", b"Out,", b"???,")[slot % 3]
            text = f"EVENT {slot:04d}".encode()
            file.write(b"%04d-%02d-%02d %02d:%02d" % (year, month, day, minute // 60, minute % 60) +
                       direction + b"%3d,%3d,%c,%3d,%3d,%3d,%3d," % (slot, slot % 256, 65 + slot % 26,
                                                                      1, 2, 3, slot * 7) +
                       text.rjust(16) + b"\r\n")


def report_of_many_blocks(path, blocks):
    with open(path, "wb") as file:
        for i in range(blocks):
            day, month, year = 1 + i % 28, 1 + (i // 28) % 12, 2000 + (i // 336) % 100
            file.write(b"\r\nLogger Diagnostic Data %02d\\%02d\\%04d %02d:%02d:00\r\nREADY %d\r\n"
                       % (day, month, year, (i // 60) % 24, i % 60, i))


def median_open(driver, view):
    opens = []
    for _ in range(RUNS):
        driver.get("about:blank")
        started = time.monotonic()
        driver.get("file://" + view)
        opens.append((time.monotonic() - started) * 1000)
    opens.sort()
    return opens


def main():
    work = tempfile.mkdtemp(prefix="quorvane-view-bench-")
    driver = None
    try:
        report = os.path.join(work, "full.txt")
        view = os.path.join(work, "full.html")
        report_of_512_entries(report)
        subprocess.run([CLI, "--read", report, "--html", view], check=True)
        driver = headless_chromium.start()
        opens, answers, typed = [], [], []
        for _ in range(RUNS):
            driver.get("about:blank")
            started = time.monotonic()
            driver.get("file://" + view)
            opens.append((time.monotonic() - started) * 1000)
            rows = len(driver.find_elements(By.CSS_SELECTOR, "#audit tbody tr"))
            if rows != 512:
                raise SystemExit(f"{rows} rows, not 512")
            # In the page: the input event, its handler and the layout it causes.
            answers.append(driver.execute_script(
                "var box = document.querySelector('#audit input[type=search]');"
                "var start = performance.now(); box.value = 'event 01';"
                "box.dispatchEvent(new Event('input')); document.body.offsetHeight;"
                "return performance.now() - start;"))
            box = driver.find_element(By.CSS_SELECTOR, "#audit input[type=search]")
            box.clear()
            started = time.monotonic()
            box.send_keys("7")
            typed.append((time.monotonic() - started) * 1000)
        opens.sort()
        answers.sort()
        typed.sort()
        page_met = opens[RUNS // 2] < 1000
        filter_met = answers[RUNS // 2] < 100
        print(f"page of one capture, 512 entries ({os.path.getsize(view) / 1e3:.0f} kB): "
              f"opens in {opens[RUNS // 2]:.0f} ms median ({opens[0]:.0f} to {opens[-1]:.0f}) "
              f"{'met' if page_met else 'MISSED'} (target < 1000 ms)")
        print(f"filter keystroke on 512 rows: {answers[RUNS // 2]:.1f} ms median in the page "
              f"({answers[0]:.1f} to {answers[-1]:.1f}) {'met' if filter_met else 'MISSED'} "
              f"(target < 100 ms); a keystroke through WebDriver {typed[RUNS // 2]:.0f} ms")
        long_report = os.path.join(work, "long.txt")
        long_view = os.path.join(work, "long.html")
        report_of_many_blocks(long_report, 100000)
        subprocess.run([CLI, "--read", long_report, "--html", long_view], check=True)
        long_opens = median_open(driver, long_view)
        size = os.path.getsize(long_view)
        long_met = long_opens[RUNS // 2] < 3000 and size < 5e6
        print(f"page of 100,000 blocks ({size / 1e6:.2f} MB, target < 5 MB): opens in "
              f"{long_opens[RUNS // 2]:.0f} ms median ({long_opens[0]:.0f} to {long_opens[-1]:.0f}) "
              f"{'met' if long_met else 'MISSED'} (target < 3000 ms)")
        sys.exit(0 if page_met and filter_met and long_met else 3)
    finally:
        if driver is not None:
            driver.quit()
        shutil.rmtree(work, ignore_errors=True)


main()
