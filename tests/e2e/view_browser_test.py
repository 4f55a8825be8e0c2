#!/usr/bin/python3
"""The view in a real browser: headless Chromium driven by Selenium.

Two captures of the same logger-sim, the second with three more audit entries, then the view
written after the second: its audit table has a row for every entry of the report, exactly the
three added ones are marked new, the filter narrows the rows, the page logs no error and asks
the network for nothing. A report of hostile lines gives a page in which none of them runs or
adds an element. Screenshots are kept in the artifacts folder.

A logger whose memory wore between two visits gives a page whose #health names each finding
first, each a link that narrows the audit table to its rows; axe-core (the npm package, injected
into the page) finds no WCAG 2 A or AA violation on that page nor on the first.

The overview a collection writes names each report's site, its device and this run's outcome
with its reason, every name of a sites file shown as its text.

    view_browser_test.py QUORVANE-CLI LOGGER-SIM ARTIFACTS AXE-JS
"""
import json
import re
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

CLI, SIM, ARTIFACTS, AXE = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
started = []


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def start_logger(work, *options):
    out = open(os.path.join(work, "sim.out"), "w+")
    sim = subprocess.Popen([SIM, "--fast", "--once", "--quiet", *options], stdout=out,
                           stderr=subprocess.DEVNULL, env=dict(os.environ, XDG_CONFIG_HOME=work))
    started.append(sim)
    for _ in range(200):
        out.seek(0)
        device = out.readline().strip()
        if device:
            return sim, device
        time.sleep(0.05)
    fail("logger-sim did not start")


def capture(work, report, *options, extra=0, worn=False):
    sim, device = start_logger(work, "--extra-entries", str(extra),
                               *(["--worn-memory"] if worn else []))
    done = subprocess.run([CLI, "-q", "-d", device, "-o", report, *options], capture_output=True,
                          timeout=120)
    sim.terminate()
    sim.wait(10)
    if done.returncode != 0:
        fail(f"capture: exit {done.returncode}: {done.stderr.decode(errors='replace')}")


def newest_audit_lines(report):
    data = open(report, "rb").read()
    section = data[data.rfind(b"\r\nAudit Log.\r\n") + len(b"\r\nAudit Log.\r\n"):]
    return [line for line in section.split(b"\r\n") if line]


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    # Chromium's sandbox cannot start as root; a user's browser keeps it.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    for flag in ("--headless=new", "--disable-gpu", "--disable-dev-shm-usage",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--no-first-run", "--disable-quic", "--window-size=1200,2400"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    started.append(driver)
    return driver


def requests_made(driver, page_url):
    """Every request the page made but the page itself. A data: URL is no request of the
    network (the browser's own date field draws its icon so)."""
    made = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message.get("method") == "Network.requestWillBeSent":
            url = message["params"]["request"]["url"]
            if url != page_url and not url.startswith("data:"):
                made.append(url)
    return made


def wait_until_ready(driver, seconds=10):
    """Until the page has loaded and its own script, the last element of the page, has run:
    by then any script a report could have smuggled in would have run too."""
    script = ("var controls = document.querySelector('.controls');"
              "return document.readyState === 'complete' && (!controls || !controls.hidden);")
    until = time.monotonic() + seconds
    while not driver.execute_script(script):
        if time.monotonic() > until:
            fail("the page's script did not run")
        time.sleep(0.02)


def errors_logged(driver):
    return [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def visible_rows(driver):
    return [row for row in driver.find_elements(By.CSS_SELECTOR, "#audit tbody tr")
            if row.is_displayed()]


def check_two_captures(driver, work):
    report = os.path.join(work, "report.txt")
    view = os.path.join(work, "view.html")
    capture(work, report)
    capture(work, report, "--html", view, extra=3)
    url = "file://" + view
    started_at = time.monotonic()
    driver.get(url)
    opened = time.monotonic() - started_at
    entries = newest_audit_lines(report)
    rows = driver.find_elements(By.CSS_SELECTOR, "#audit tbody tr")
    if len(rows) != len(entries):
        fail(f"{len(rows)} rows for {len(entries)} entries")
    marked = driver.find_elements(By.CSS_SELECTOR, "#audit tbody tr.new")
    texts = sorted(row.find_elements(By.TAG_NAME, "td")[-1].text.strip() for row in marked)
    if texts != ["NEW EVENT 1", "NEW EVENT 2", "NEW EVENT 3"]:
        fail(f"rows marked new: {texts}")
    summary = driver.find_element(By.ID, "new").text
    if "3 new entries since" not in summary:
        fail(f"#new says: {summary}")
    for section in ("summary", "new", "audit", "timeline", "memory", "captures", "lines"):
        if not driver.find_elements(By.ID, section):
            fail(f"no #{section}")
    if len(driver.find_elements(By.CSS_SELECTOR, "#captures tbody tr")) != 2:
        fail("#captures does not list both captures")
    driver.save_screenshot(os.path.join(ARTIFACTS, "view.png"))

    search = driver.find_element(By.CSS_SELECTOR, "#audit input[type=search]")
    if not search.is_displayed():
        fail("the filter box is not shown")
    started_at = time.monotonic()
    search.send_keys("NEW EVENT")
    typed = time.monotonic() - started_at
    shown = visible_rows(driver)
    if len(shown) != 3:
        fail(f"the filter left {len(shown)} rows")
    if "Showing 3 of" not in driver.find_element(By.CSS_SELECTOR, "#audit .shown").text:
        fail("the count of shown rows is not there")
    driver.save_screenshot(os.path.join(ARTIFACTS, "view-filtered.png"))
    search.clear()
    search.send_keys(" ")
    # Direction: only Out.
    for box in driver.find_elements(By.CSS_SELECTOR, "#audit input[type=checkbox]"):
        if box.get_attribute("value") != "Out":
            box.click()
    out_rows = visible_rows(driver)
    if not out_rows or any(row.find_elements(By.TAG_NAME, "td")[2].text != "Out"
                           for row in out_rows):
        fail("the direction choice does not narrow to Out")
    # Sorting: a click on the first number's header orders the rows by it.
    for box in driver.find_elements(By.CSS_SELECTOR, "#audit input[type=checkbox]"):
        if not box.is_selected():
            box.click()
    driver.find_elements(By.CSS_SELECTOR, "#audit thead button")[3].click()
    numbers = [int(row.find_elements(By.TAG_NAME, "td")[3].text) for row in visible_rows(driver)]
    if numbers != sorted(numbers):
        fail("a click on the column did not sort it")

    if errors_logged(driver):
        fail(f"the page logged errors: {errors_logged(driver)}")
    made = requests_made(driver, url)
    if made:
        fail(f"the page made requests: {made}")
    violations = accessibility_violations(driver)
    if violations:
        fail(f"axe-core on the view of two captures: {violations}")
    print(f"view of two captures: {len(rows)} rows, 3 new; opened in {opened * 1000:.0f} ms, "
          f"filter typed in {typed * 1000:.0f} ms (Selenium included)")


def accessibility_violations(driver):
    """What axe-core finds against WCAG 2 A and AA (2.0 and 2.1) on the open page. The test's
    WebDriver runs axe's code outside the page's policy; the page itself admits no script."""
    with open(AXE, encoding="utf-8") as file:
        driver.execute_script(file.read())
    found = driver.execute_async_script(
        "var done = arguments[arguments.length - 1];"
        "axe.run(document, {runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', "
        "'wcag21aa']}}).then(function (r) { done(r.violations.map(function (v) {"
        "return v.id + ': ' + v.help + ' (' + v.nodes.length + ')'; })); },"
        "function (e) { done(['axe did not run: ' + e]); });")
    return found


def check_findings(driver, work):
    """Two visits, the second to a worn memory: the findings first, each a link to its rows."""
    report = os.path.join(work, "worn.txt")
    view = os.path.join(work, "worn.html")
    capture(work, report)
    capture(work, report, "--html", view, worn=True)
    url = "file://" + view
    driver.get(url)
    wait_until_ready(driver)
    first = driver.execute_script("return document.querySelector('main section').id")
    if first != "health":
        fail(f"the first section is #{first}, not #health")
    codes = [item.get_attribute("data-code")
             for item in driver.find_elements(By.CSS_SELECTOR, "#health li[data-code]")]
    for code in ("erased", "impossible-time", "after-capture", "duplicate", "gone"):
        if code not in codes:
            fail(f"#health does not name {code}: {codes}")
    erased = driver.find_element(By.CSS_SELECTOR, "#health a[data-filter=erased]")
    if not erased.text.startswith("3 slots read as erased memory"):
        fail(f"the erased finding says: {erased.text}")
    erased.click()
    shown = visible_rows(driver)
    if len(shown) != 3 or any("erased" not in row.get_attribute("data-flags").split()
                              for row in shown):
        fail(f"the erased link left {len(shown)} rows, not the 3 erased ones")
    if any("erased" not in row.text for row in shown):
        fail("a flagged row does not name its finding in words")
    driver.find_element(By.CSS_SELECTOR, "#health a[data-filter=duplicate]").click()
    repeats = visible_rows(driver)
    if len(repeats) != 1:
        fail(f"the duplicate link left {len(repeats)} rows")
    gone = driver.find_elements(By.CSS_SELECTOR, "#gone li")
    if len(gone) != 7:
        fail(f"{len(gone)} entries listed as gone, not 7")
    beyond = driver.find_elements(By.CSS_SELECTOR, "#timeline path.tick-beyond")
    if not beyond or "drawn beyond the break" not in driver.find_element(By.ID, "timeline").text:
        fail("the timeline has no entries beyond its break")
    driver.execute_script("window.scrollTo(0, 0)")
    driver.save_screenshot(os.path.join(ARTIFACTS, "view-findings.png"))
    violations = accessibility_violations(driver)
    if violations:
        fail(f"axe-core: {violations}")
    if errors_logged(driver):
        fail(f"the page logged errors: {errors_logged(driver)}")
    if requests_made(driver, url):
        fail(f"the page made requests: {requests_made(driver, url)}")
    print(f"findings: {codes} first; the erased link shows its 3 rows; axe-core: no violation")


def check_overview(driver, work):
    """The overview of a folder of the reports above: its order, links to pages that exist, a
    filter, no script or element from a file's name, and axe-core finding no violation."""
    fleet = os.path.join(work, "fleet")
    os.makedirs(os.path.join(fleet, "site4"))
    os.makedirs(os.path.join(fleet, "site7"))
    shutil.copy(os.path.join(work, "report.txt"), os.path.join(fleet, "site4", "two.txt"))
    shutil.copy(os.path.join(work, "worn.txt"), os.path.join(fleet, "site4", "worn.txt"))
    shutil.copy(os.path.join(work, "hostile.txt"), os.path.join(fleet, "site7", "hostile.txt"))
    hostile_name = '<img src=x onerror="window.pwned=9">&amp;\n.txt'
    shutil.copy(os.path.join(work, "report.txt"), os.path.join(fleet, "site7", hostile_name))
    with open(os.path.join(fleet, "notes.txt"), "w") as file:
        file.write("no report\n")
    out = os.path.join(work, "overview")
    done = subprocess.run([CLI, "--read", fleet, "--html", out], capture_output=True)
    if done.returncode != 0:
        fail(f"--read of the folder: {done.returncode} {done.stderr.decode(errors='replace')}")
    url = "file://" + os.path.join(out, "index.html")
    started_at = time.monotonic()
    driver.get(url)
    wait_until_ready(driver)
    opened = time.monotonic() - started_at
    if driver.execute_script("return typeof window.pwned") != "undefined":
        fail("a script of a file's name ran")
    if driver.execute_script("return document.scripts.length") != 1 or driver.find_elements(
            By.CSS_SELECTOR, "img, iframe, [onerror]"):
        fail("an element of a file's name is in the overview")
    rows = driver.find_elements(By.CSS_SELECTOR, "#reports .chunk > [role=row]")
    if len(rows) != 4:
        fail(f"{len(rows)} rows for the 4 reports")
    rank = {"incomplete": 0, "findings": 1, "fine": 2}
    states = [rank[row.get_attribute("data-state")] for row in rows]
    if states != sorted(states):
        fail(f"rows out of order: {states}")
    links = [row.find_element(By.TAG_NAME, "a").get_attribute("href") for row in rows]
    names = [row.find_element(By.TAG_NAME, "a").text for row in rows]
    if "site7/" + hostile_name.replace("\n", "\\x0A") not in names:
        fail(f"the hostile name is not shown as its text: {names}")
    violations = accessibility_violations(driver)
    if violations:
        fail(f"axe-core on the overview: {violations}")
    driver.save_screenshot(os.path.join(ARTIFACTS, "overview.png"))
    search = driver.find_element(By.CSS_SELECTOR, "#reports input[type=search]")
    search.send_keys("worn")
    shown = [row for row in rows if row.is_displayed()]
    if len(shown) != 1 or "worn.txt" not in shown[0].text:
        fail(f"the filter left {len(shown)} rows")
    if "no report" not in driver.find_element(By.ID, "skipped").text:
        fail("notes.txt is not listed as no report")
    for link in links:
        if not link.startswith("file://") or not os.path.exists(link[len("file://"):]):
            fail(f"a link leads nowhere: {link}")
        driver.get(link)
        if not driver.find_element(By.TAG_NAME, "h1").text.startswith("Report "):
            fail(f"{link} is no report's page")
    if errors_logged(driver):
        fail(f"the overview logged errors: {errors_logged(driver)}")
    print(f"overview of 4 reports: in order, every link to its page; opened in "
          f"{opened * 1000:.0f} ms; axe-core: no violation")


def check_collection_overview(driver, work):
    """The overview a collection writes: each row names its site as the sites file does, its
    device and this run's outcome with its reason; a name of markup is its text and runs
    nothing, a bidi override is shown as its bytes; the picture labels its rows; axe-core finds
    no violation."""
    complete, complete_device = start_logger(work)
    silent, silent_device = start_logger(work, "--scenario", "silent")
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        nobody = f"tcp://127.0.0.1:{probe.getsockname()[1]}"
    hostile = '<img src=x onerror="window.pwned=7">'
    sites = os.path.join(work, "sites.csv")
    with open(sites, "w", encoding="utf-8") as file:
        file.write("site,port,folder\n")
        file.write('"' + hostile.replace('"', '""') + '",' + complete_device + ",river\n")
        file.write("Pump \u202eevil," + silent_device + ",\n")
        file.write("Refused," + nobody + ",pumps\n")
    out = os.path.join(work, "collected-overview")
    done = subprocess.run([CLI, "--collect", sites, "--into", os.path.join(work, "collected"),
                           "--retries", "0", "--html", out], capture_output=True, timeout=240,
                          env=dict(os.environ, XDG_CONFIG_HOME=work))
    for sim in (complete, silent):
        sim.terminate()
        sim.wait(10)
    if done.returncode != 4:
        fail(f"the collection: exit {done.returncode}: {done.stderr.decode(errors='replace')}")
    url = "file://" + os.path.join(out, "index.html")
    # What the pages opened before this one logged and asked for is not this page's.
    requests_made(driver, url)
    errors_logged(driver)
    driver.get(url)
    wait_until_ready(driver)
    if driver.execute_script("return typeof window.pwned") != "undefined":
        fail("a script of a site's name ran")
    if driver.find_elements(By.CSS_SELECTOR, "img, [onerror]"):
        fail("an element of a site's name is in the overview")
    heads = [head.text.replace("\u2195", "").strip() for head in
             driver.find_elements(By.CSS_SELECTOR, "#reports [role=columnheader]")]
    if heads[:4] != ["Site", "Device", "This run", "Report"]:
        fail(f"the columns are {heads}")
    rows = {}
    for row in driver.find_elements(By.CSS_SELECTOR, "#reports .chunk > [role=row]"):
        cells = row.find_elements(By.CSS_SELECTOR, "[role=cell]")
        rows[cells[0].text] = [cell.text for cell in cells]
    expected = {
        hostile: (complete_device, "complete", "river/"),
        "Pump \\xE2\\x80\\xAEevil": (silent_device, "logger not answering", "Pump____evil.txt"),
        "Refused": (nobody, "port not opened", "pumps/Refused.txt"),
    }
    if sorted(rows) != sorted(expected):
        fail(f"the rows name the sites {sorted(rows)}")
    for site, (device, outcome, report) in expected.items():
        cells = rows[site]
        if cells[1] != device or not cells[2].startswith(outcome) or report not in cells[3]:
            fail(f"the row of {site}: {cells[:4]}")
    if "connection refused" not in rows["Refused"][2]:
        fail(f"the refused site's reason is not in its row: {rows['Refused'][2]}")
    labels = [label.text for label in
              driver.find_elements(By.CSS_SELECTOR, "#over-time text[text-anchor=end]")]
    # A long name is cut, its end an ellipsis.
    def labels_site(label, site):
        return label == site or (label.endswith("\u2026") and site.startswith(label[:-1]))
    if len(labels) != len(expected) or not all(
            any(labels_site(label, site) for label in labels) for site in expected):
        fail(f"the picture's rows are labelled {labels}")
    violations = accessibility_violations(driver)
    if violations:
        fail(f"axe-core on the collection's overview: {violations}")
    errors = errors_logged(driver)
    if errors:
        fail(f"the collection's overview logged errors: {errors}")
    made = requests_made(driver, url)
    if made:
        fail(f"the collection's overview made requests: {made}")
    driver.save_screenshot(os.path.join(ARTIFACTS, "overview-collection.png"))
    print("collection's overview: each row its site, device, outcome and reason; the picture "
          "labelled; no script of a name ran; axe-core: no violation")


def check_print(work, view):
    """The page prints on A4: its print style sheet asks for it, and Chromium's PDF has it."""
    pdf = os.path.join(work, "view.pdf")
    sandbox = ["--no-sandbox"] if os.geteuid() == 0 else []
    done = subprocess.run(["/usr/bin/chromium", "--headless", *sandbox, "--disable-gpu",
                           "--disable-background-networking", "--disable-component-update",
                           "--no-first-run", "--user-data-dir=" + os.path.join(work, "print"),
                           "--no-pdf-header-footer", "--print-to-pdf=" + pdf, "file://" + view],
                          capture_output=True, timeout=120)
    if done.returncode != 0 or not os.path.exists(pdf):
        fail(f"printing the view: {done.stderr.decode(errors='replace')[-400:]}")
    boxes = set(re.findall(rb"/MediaBox\s*\[([^\]]*)\]", open(pdf, "rb").read()))
    if not boxes or any(not box.startswith(b"0 0 594.9") or b"841.9" not in box for box in boxes):
        fail(f"the printed pages are not A4: {boxes}")
    print(f"printed on A4: {boxes}")


def audit_line(text, character=b"A"):
    """An audit line as the report writes it, with a text of at most 16 bytes."""
    return (b"2024-03-14 16:45In ,  5, 12," + character + b",  0,  1,255,1000," +
            text[:16].rjust(16))


HOSTILE = [b"<script>window.pwned=1</script>", b"</script><script>window.pwned=2</script>",
           b"<img src=x onerror=window.pwned=3>", b"\" onmouseover=\"window.pwned=4\" x=\"",
           b"javascript:window.pwned=5", b"<iframe src=javascript:1>", b"<svg onload=1>",
           b"&lt;b&gt; &amp; \x00 \x1b[2J \x9b2J", bytes(range(14, 256))]


def check_hostile(driver, work):
    report = os.path.join(work, "hostile.txt")
    with open(report, "wb") as file:
        file.write(b"\r\nLogger Diagnostic Data 07\\03\\2024 09:05:03\r\n")
        for line in HOSTILE:
            file.write(line + b"\r\n")
        file.write(b"\r\nAudit Log.\r\n")
        for line in HOSTILE:
            for at in range(0, len(line), 16):
                piece = line[at:at + 16].replace(b"\x00", b"")
                if piece and b"\r" not in piece and b"\n" not in piece:
                    file.write(audit_line(piece, b"<") + b"\r\n")
    view = os.path.join(work, "hostile.html")
    done = subprocess.run([CLI, "--read", report, "--html", view], capture_output=True)
    if done.returncode != 0:
        fail(f"--html of the hostile report: {done.stderr.decode(errors='replace')}")
    url = "file://" + view
    driver.get(url)
    wait_until_ready(driver)
    if driver.execute_script("return typeof window.pwned") != "undefined":
        fail("a script of the report ran")
    counts = driver.execute_script(
        "return [document.scripts.length, document.querySelectorAll('img,iframe,object,embed,"
        "link,base,form').length, document.querySelectorAll('[onerror],[onload],[onmouseover],"
        "[onfocus]').length, document.querySelectorAll('svg').length]")
    if counts[0] != 1 or counts[1] != 0 or counts[2] != 0:
        fail(f"elements of the report in the page: scripts, loaders, handlers = {counts[:3]}")
    rows = len(driver.find_elements(By.CSS_SELECTOR, "#audit tbody tr"))
    entries = len(newest_audit_lines(report))
    if rows != entries:
        fail(f"hostile report: {rows} rows for {entries} entries")
    if errors_logged(driver):
        fail(f"the hostile page logged errors: {errors_logged(driver)}")
    if requests_made(driver, url):
        fail(f"the hostile page made requests: {requests_made(driver, url)}")
    driver.save_screenshot(os.path.join(ARTIFACTS, "view-hostile.png"))
    print(f"hostile report: {rows} rows, no script of it ran, no element of it appeared")


def main():
    os.makedirs(ARTIFACTS, exist_ok=True)
    work = tempfile.mkdtemp(prefix="quorvane-browser-")
    try:
        driver = browser()
        check_two_captures(driver, work)
        check_print(work, os.path.join(work, "view.html"))
        check_hostile(driver, work)
        check_findings(driver, work)
        check_overview(driver, work)
        check_collection_overview(driver, work)
        print("PASS: the view in Chromium")
    finally:
        for thing in reversed(started):
            try:
                if isinstance(thing, subprocess.Popen):
                    thing.kill()
                    thing.wait(5)
                else:
                    thing.quit()
            except Exception:  # noqa: BLE001 - everything started must end
                pass
        shutil.rmtree(work, ignore_errors=True)


main()
