#!/usr/bin/python3
"""The collection's metrics under real monitoring: Debian's node_exporter and Prometheus.

Two shards of a fleet collect into one reports folder, each with --metrics-label shard=K:
shard 0 writes its file into node_exporter's textfile folder itself, shard 1 into a folder of
its own that a link in the textfile folder names (the one-line link README gives). Shard 0
has a site captured now from logger-sim ("Fresh"), one whose report's newest complete capture
is three days old and whose last block's header is no date ("Stale"), and one that never
completed ("Never"); shard 1 a site that never completed ("Other").

node_exporter (its own textfile folder, a free loopback port, no systemd) serves both files
whole: every series of both shards, no error in its log. A Prometheus server (a free loopback
port, its own data folder and configuration) scrapes it every second and evaluates the shipped
alert rules: through its HTTP API the stale site's and the never-completed sites' alerts are
active with their words ("3d ... old", "never completed") while the fresh site has none; the
same rules without their hour of "for" (reloaded by SIGHUP) fire. Each wait is bounded, and
every process started is ended, also when a check fails.

    monitoring_test.py QUORVANE-CLI LOGGER-SIM ALERT-RULES
"""
import calendar
import ctypes
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

CLI, SIM, RULES = sys.argv[1], sys.argv[2], sys.argv[3]
NODE_EXPORTER = "/usr/bin/prometheus-node-exporter"
PROMETHEUS = "/usr/bin/prometheus"
started = []


class Failed(Exception):
    pass


def check(holds, message):
    if not holds:
        raise Failed(message)


def die_with_the_test():
    # A child outlives no test that was killed (a ctest time-out): the kernel ends it then.
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def start(command, log, **options):
    process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL, preexec_fn=die_with_the_test, **options)
    started.append(process)
    return process


def end_all():
    for process in started:
        if process.poll() is None:
            process.terminate()
    for process in started:
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(10)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def get(url, timeout=5):
    with urllib.request.urlopen(url, timeout=timeout) as answer:
        return answer.read().decode()


def wait_for(what, probe, seconds):
    """probe() until it gives something true, at most `seconds`; its last answer."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            got = probe()
        except (urllib.error.URLError, ConnectionError, OSError, ValueError):
            got = None
        if got or time.monotonic() > deadline:
            check(got, f"{what}: not within {seconds} s")
            return got
        time.sleep(0.25)


def header(seconds):
    return time.strftime("\r\nLogger Diagnostic Data %d\\%m\\%Y %H:%M:%S\r\n", time.gmtime(seconds))


def start_logger(work):
    out = open(os.path.join(work, "sim.out"), "w+")
    start([SIM, "--fast", "--quiet"], out, env=dict(os.environ, XDG_CONFIG_HOME=work))
    def device():
        out.seek(0)
        return out.readline().strip()
    return wait_for("logger-sim's device", device, 10)


def collect(work, sites, metrics, shard):
    path = os.path.join(work, f"sites-{shard}.csv")
    with open(path, "w") as file:
        file.write(sites)
    done = subprocess.run([CLI, "-q", "--collect", path, "--into", os.path.join(work, "reports"),
                           "--retries", "0", "--metrics", metrics,
                           "--metrics-label", f"shard={shard}"],
                          capture_output=True, timeout=180, preexec_fn=die_with_the_test)
    check(done.returncode == 4, f"shard {shard}: exit {done.returncode} (4: sites not complete): "
                                f"{done.stderr.decode(errors='replace')}")


def samples(text, family):
    """The samples of `family` in a scrape: {frozenset of label pairs: value}."""
    found = {}
    for line in text.splitlines():
        match = re.fullmatch(re.escape(family) + r"(?:\{(.*)\})? (\S+)", line)
        if match:
            labels = frozenset(re.findall(r'(\w+)="((?:[^"\\]|\\.)*)"', match.group(1) or ""))
            found[labels] = float(match.group(2))
    return found


def value(text, family, **labels):
    return samples(text, family).get(frozenset(labels.items()))


def alerts(prometheus):
    answer = json.loads(get(f"{prometheus}/api/v1/alerts"))
    check(answer["status"] == "success", f"/api/v1/alerts: {answer}")
    return answer["data"]["alerts"]


def quorvane_alerts(prometheus, state):
    """The alerts in `state`, by (alert, site)."""
    return {(a["labels"]["alertname"], a["labels"].get("site")): a
            for a in alerts(prometheus) if a["state"] == state}


def main(work):
    now = time.time()
    reports = os.path.join(work, "reports")
    textfile = os.path.join(work, "node-exporter")
    own = os.path.join(work, "quorvane-metrics")
    for folder in (reports, textfile, own):
        os.makedirs(folder, mode=0o755)
    # Three days old, then a block whose header is no date (a hand edit): the stale one counts.
    three_days = int(now) - 3 * 86400
    with open(os.path.join(reports, "Stale.txt"), "w", newline="") as file:
        file.write(header(three_days) + "READY\r\n\r\nAudit Log.\r\n" +
                   "\r\nLogger Diagnostic Data 31\\02\\2026 02:00:00\r\nREADY\r\n\r\nAudit Log.\r\n")
    device = start_logger(work)
    nobody = [f"tcp://127.0.0.1:{free_port()}" for _ in range(3)]
    collect(work, f"site,port\nFresh,{device}\nStale,{nobody[0]}\nNever,{nobody[1]}\n",
            os.path.join(textfile, "quorvane-shard0.prom"), 0)
    collect(work, f"site,port\nOther,{nobody[2]}\n", os.path.join(own, "quorvane.prom"), 1)
    os.symlink(os.path.join(own, "quorvane.prom"), os.path.join(textfile, "quorvane-shard1.prom"))

    exporter_port = free_port()
    exporter_log = open(os.path.join(work, "node-exporter.log"), "w+")
    start([NODE_EXPORTER, f"--web.listen-address=127.0.0.1:{exporter_port}",
           "--collector.disable-defaults", "--collector.textfile",
           f"--collector.textfile.directory={textfile}"], exporter_log)
    exporter = f"http://127.0.0.1:{exporter_port}/metrics"
    scraped = wait_for("node_exporter's metrics", lambda: get(exporter), 20)
    check(value(scraped, "node_textfile_scrape_error") == 0, "node_exporter: a file not read")
    for shard in ("0", "1"):
        check(value(scraped, "quorvane_build_info", shard=shard, version=VERSION) == 1,
              f"no quorvane_build_info of shard {shard}")
        check(value(scraped, "quorvane_collection_end_timestamp_seconds", shard=shard),
              f"no end of the collection of shard {shard}")
    ever = samples(scraped, "quorvane_site_ever_completed")
    check(ever == {frozenset({("site", "Fresh"), ("shard", "0")}): 1,
                   frozenset({("site", "Stale"), ("shard", "0")}): 1,
                   frozenset({("site", "Never"), ("shard", "0")}): 0,
                   frozenset({("site", "Other"), ("shard", "1")}): 0}, f"ever completed: {ever}")
    times = samples(scraped, "quorvane_site_last_complete_capture_timestamp_seconds")
    check(set(times) == {frozenset({("site", "Fresh"), ("shard", "0")}),
                         frozenset({("site", "Stale"), ("shard", "0")})},
          f"a time only for the sites that completed: {times}")
    check(times[frozenset({("site", "Stale"), ("shard", "0")})] == three_days,
          "the stale site's time is its dated capture's")
    check(abs(times[frozenset({("site", "Fresh"), ("shard", "0")})] - now) < 300,
          "the fresh site's time is now")
    check(value(scraped, "quorvane_site_run_outcome", site="Stale", shard="0",
                outcome="port_not_opened") == 1, "outcomes in snake_case")

    # Prometheus over node_exporter, the shipped rules evaluated every second.
    prometheus_port = free_port()
    prometheus = f"http://127.0.0.1:{prometheus_port}"
    config = os.path.join(work, "prometheus.yml")
    def configure(rules):
        with open(config, "w") as file:
            file.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                       f"rule_files:\n  - {json.dumps(rules)}\n"
                       "scrape_configs:\n  - job_name: node\n    static_configs:\n"
                       f"      - targets: ['127.0.0.1:{exporter_port}']\n")
    configure(RULES)
    prometheus_log = open(os.path.join(work, "prometheus.log"), "w+")
    server = start([PROMETHEUS, f"--config.file={config}",
                    f"--storage.tsdb.path={os.path.join(work, 'data')}",
                    f"--web.listen-address=127.0.0.1:{prometheus_port}"], prometheus_log)
    wait_for("Prometheus ready", lambda: "Ready" in get(f"{prometheus}/-/ready"), 60)
    rules = json.loads(get(f"{prometheus}/api/v1/rules"))["data"]["groups"]
    check([r["name"] for g in rules for r in g["rules"]] ==
          ["QuorvaneNoCompleteCapture", "QuorvaneNeverCompleted", "QuorvaneLoggerMemoryFull"],
          f"the shipped rules loaded: {rules}")

    expected = {("QuorvaneNoCompleteCapture", "Stale"), ("QuorvaneNeverCompleted", "Never"),
                ("QuorvaneNeverCompleted", "Other")}
    pending = wait_for("the stale and never-completed sites' alerts",
                       lambda: (lambda a: a if set(a) == expected else None)(
                           quorvane_alerts(prometheus, "pending")), 60)
    stale = pending[("QuorvaneNoCompleteCapture", "Stale")]["annotations"]["description"]
    check(re.fullmatch(r"The newest complete capture in the report of Stale is 3d 0h \d+m \d+s old\.",
                       stale), f"the stale site's words: {stale!r}")
    never = pending[("QuorvaneNeverCompleted", "Other")]
    check(never["annotations"]["summary"] == "No complete capture from Other: never completed",
          f"the never-completed site's words: {never}")
    check(never["labels"].get("shard") == "1", f"the shard's label on its alert: {never}")
    # A few more evaluations: the fresh site stays quiet.
    time.sleep(3)
    check(not any(site == "Fresh" for (_, site) in quorvane_alerts(prometheus, "pending")) and
          not any(a["labels"].get("site") == "Fresh" for a in alerts(prometheus)),
          "the fresh site alerts")

    # The same rules without their hour: they fire.
    now_rules = os.path.join(work, "quorvane-alerts-now.yml")
    with open(RULES) as shipped, open(now_rules, "w") as copy:
        copy.write(re.sub(r"(?m)^\s*for: .*\n", "", shipped.read()))
    configure(now_rules)
    server.send_signal(signal.SIGHUP)
    firing = wait_for("the alerts firing", lambda: (lambda a: a if set(a) == expected else None)(
        quorvane_alerts(prometheus, "firing")), 60)
    check(all(a["labels"]["severity"] == "warning" for a in firing.values()), f"{firing}")
    time.sleep(2)
    check(set(quorvane_alerts(prometheus, "firing")) == expected, "the fresh site fires")

    for name, log in (("node_exporter", exporter_log), ("Prometheus", prometheus_log)):
        log.seek(0)
        text = log.read()
        check("level=error" not in text, f"{name} logged an error:\n{text[-3000:]}")


# "quorvane-cli 1.01 (Quorvane V1.01)"
VERSION = re.search(r"quorvane-cli (\S+)", subprocess.run(
    [CLI, "--version"], capture_output=True, text=True, timeout=30).stdout).group(1)

if __name__ == "__main__":
    work = tempfile.mkdtemp(prefix="quorvane-monitoring-")
    result = 1
    try:
        main(work)
        result = 0
        print("1 passed, 0 failed")
    except Failed as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        for log in ("node-exporter.log", "prometheus.log"):
            path = os.path.join(work, log)
            if os.path.exists(path):
                print(f"--- {log} (end)\n" + open(path).read()[-2000:], file=sys.stderr)
        print("0 passed, 1 failed")
    finally:
        end_all()
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(result)
