#!/usr/bin/env python3
"""Compares what two builds of quorvane-cli write for the same input: a change that should
change no behaviour must give the same bytes.

    scripts/compare-builds.py OLD NEW [--work DIR] [--no-captures]

OLD and NEW are build folders (app/quorvane-cli and tools/logger-sim/logger-sim in them) or
folders that hold the two programs. Compared, for each build:
  - every report of the reader's and the view's fuzz seeds read back: the summary, --json,
    --jsonl, --csv, --html and --html --captures 3, and the exit status;
  - the overview of the folder of those reports: index and pages, and its data;
  - captures from logger-sim in every scenario that ends, on its pseudo-terminal and through
    ser2net (RFC 2217 and raw): the report, the record, the view, the terminal's words and
    the exit status; then the overview and data of all those reports;
  - a collection of those loggers through ser2net: table, document, JSON Lines, overview.
What differs between any two runs of the same build (the time, pseudo-terminal numbers, TCP
ports, seconds taken) is masked before the comparison. Prints how many outputs were compared
and each one that differs; exit status 1 when one did.
"""
import argparse
import concurrent.futures
import difflib
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SER2NET = "/usr/sbin/ser2net"

SCENARIOS = [
    ("normal", []),
    ("only-19200", ["--scenario", "only-19200"]),
    ("silent", ["--scenario", "silent"]),
    ("cut-short", ["--scenario", "cut-short", "--stage", "3"]),
    ("cut-short-1", ["--scenario", "cut-short", "--stage", "1", "--chars", "5"]),
    ("noise", ["--scenario", "noise", "--stage", "2"]),
    ("hang-up", ["--scenario", "hang-up", "--stage", "3"]),
    ("pause", ["--scenario", "pause", "--stage", "4"]),
    ("extra", ["--extra-entries", "5"]),
    ("worn", ["--worn-memory"]),
]

# What differs between two runs of one build: the time of a capture, the devices and ports
# of the run; and, in what a person reads and in the collection's documents, the time taken.
RUN_MASKS = [
    (re.compile(rb"\d\d\\{1,2}\d\d\\{1,2}\d{4} \d\d:\d\d:\d\d"), b"DATE TIME"),
    (re.compile(rb"\d\d&#92;\d\d&#92;\d{4} \d\d:\d\d:\d\d"), b"DATE TIME"),
    (re.compile(rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z"), b"YYYY-MM-DDThh:mm:ssZ"),
    (re.compile(rb"\d{4}-\d\d-\d\d \d\d:\d\d(:\d\d)?"), b"YYYY-MM-DD hh:mm"),
    (re.compile(rb"/dev/pts/\d+"), b"/dev/pts/N"),
    (re.compile(rb"127\.0\.0\.1:\d+"), b"127.0.0.1:PORT"),
]
TIME_MASKS = [
    (re.compile(rb'"seconds": ?\d+(\.\d+)?'), b'"seconds": S'),
    (re.compile(rb"\b\d+:\d\d\b"), b"m:ss"),
    (re.compile(rb"\d+(\.\d+)? s\b"), b"S s"),
]

# The time axis of the captures over time in an overview of reports captured now.
AXIS_MASKS = [(re.compile(rb"\d\d-\d\d \d\d:\d\d"), b"MM-DD hh:mm"),
              (re.compile(rb'M\d+ 312v5"/><text x="\d+"'), b'M 312v5"/><text x=""')]


def masked(data, masks):
    for pattern, replacement in masks:
        data = pattern.sub(replacement, data)
    return data


def programs(folder):
    for cli, sim in (("app/quorvane-cli", "tools/logger-sim/logger-sim"),
                     ("quorvane-cli", "logger-sim")):
        if os.path.exists(os.path.join(folder, cli)):
            return os.path.join(folder, cli), os.path.join(folder, sim)
    sys.exit(f"compare-builds: no quorvane-cli in {folder}")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(args, cwd, stdin=None, timeout=600):
    done = subprocess.run(args, cwd=cwd, stdin=stdin or subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return done.returncode, done.stdout, done.stderr


class Outputs:
    """What one build wrote, by name."""

    def __init__(self, work):
        self.files = {}
        self.work = work.encode()

    def add(self, name, data):
        if name.startswith(("capture", "collect")):
            data = masked(data, RUN_MASKS)
            if name.endswith((".stdout", ".stderr", ".json", ".jsonl")) or "/run" in name:
                data = masked(data, TIME_MASKS)
            if name.startswith("collect/overview/"):
                # Its captures were made now: the time axis and the rows in time order vary.
                data = masked(data, AXIS_MASKS)
                data = b"\n".join(sorted(data.split(b"\n")))
        if name.startswith("collect/") and name.endswith((".stderr", ".jsonl")):
            # The sites end in the order their loggers answer.
            data = b"\n".join(sorted(data.split(b"\n")))
        self.files[name] = data.replace(self.work, b"WORK")

    def add_tree(self, prefix, folder):
        for base, _, names in os.walk(folder):
            for name in sorted(names):
                path = os.path.join(base, name)
                with open(path, "rb") as f:
                    self.add(prefix + "/" + os.path.relpath(path, folder), f.read())

    def add_run(self, name, result):
        status, out, err = result
        self.add(name + ".status", str(status).encode())
        self.add(name + ".stdout", out)
        self.add(name + ".stderr", err)


def read_reports(cli, reports, work, out, prefix):
    """Every report alone in every form, then the overview of the folder."""
    def one(path):
        name = prefix + "/" + os.path.basename(path)
        results = []
        for form in ([], ["--json"], ["--jsonl"], ["--csv"]):
            results.append((name + "/read" + "".join(form), run([cli, "--read", path] + form, work)))
        for captures in ([], ["--captures", "3"]):
            page = os.path.join(work, "pages", os.path.basename(path) + "".join(captures) + ".html")
            result = run([cli, "--read", path, "--html", page] + captures, work)
            data = open(page, "rb").read() if os.path.exists(page) else b""
            results.append((name + "/html" + "".join(captures), result, data))
        return results

    os.makedirs(os.path.join(work, "pages"), exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        for results in pool.map(one, sorted(reports)):
            for entry in results:
                out.add_run(entry[0], entry[1])
                if len(entry) == 3:
                    out.add(entry[0] + ".page", entry[2])
    folder = os.path.dirname(sorted(reports)[0])
    overview = os.path.join(work, "overview-" + prefix.replace("/", "-"))
    out.add_run(prefix + "/folder.html", run([cli, "--read", folder, "--html", overview], work))
    out.add_tree(prefix + "/overview", overview)
    for form in ([], ["--json"], ["--jsonl"], ["--csv"]):
        out.add_run(prefix + "/folder" + "".join(form), run([cli, "--read", folder] + form, work))


class Logger:
    def __init__(self, sim, args, work, name):
        self.log = open(os.path.join(work, name + ".sim.err"), "wb")
        self.process = subprocess.Popen([sim, "--fast", "--quiet"] + args, cwd=work,
                                        stdout=subprocess.PIPE, stderr=self.log)
        self.device = self.process.stdout.readline().decode().strip()

    def end(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


class Ser2net:
    def __init__(self, work, devices):
        self.ports = [(free_port(), free_port()) for _ in devices]
        config = os.path.join(work, "ser2net.yaml")
        with open(config, "w") as yaml:
            for i, device in enumerate(devices):
                connector = f"    connector: serialdev,{device},9600n81,local\n"
                yaml.write(f"connection: &rfc{i}\n    accepter: telnet(rfc2217),tcp,127.0.0.1,"
                           f"{self.ports[i][0]}\n" + connector)
                yaml.write(f"connection: &raw{i}\n    accepter: tcp,127.0.0.1,"
                           f"{self.ports[i][1]}\n" + connector)
        self.process = subprocess.Popen([SER2NET, "-n", "-u", "-c", config],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        for port in [p for pair in self.ports for p in pair]:
            while True:
                try:
                    socket.create_connection(("127.0.0.1", port), 0.2).close()
                    break
                except OSError:
                    if time.time() > deadline:
                        raise RuntimeError("ser2net did not start")
                    time.sleep(0.05)
        time.sleep(0.5)  # the probes' connections are over at the server too

    def end(self):
        # ser2net may wait long to drain a terminal whose reader has gone.
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Fleet:
    """A logger-sim for each scenario and mode, the networked ones behind one ser2net."""

    MODES = ("pty", "rfc2217", "raw")

    def __init__(self, sim, work, label):
        self.loggers = {(s, m): Logger(sim, args, work, f"{label}-{s}-{m}")
                        for s, args in SCENARIOS for m in self.MODES}
        self.networked = [key for key in sorted(self.loggers) if key[1] != "pty"]
        self.server = Ser2net(work, [self.loggers[key].device for key in self.networked])

    def device_of(self, key):
        if key[1] == "pty":
            return self.loggers[key].device
        rfc, raw = self.server.ports[self.networked.index(key)]
        return f"rfc2217://127.0.0.1:{rfc}" if key[1] == "rfc2217" else f"tcp://127.0.0.1:{raw}"

    def end(self):
        self.server.end()
        for logger in self.loggers.values():
            logger.end()


def capture_all(cli, sim, work, out):
    """Each scenario on its pseudo-terminal, through RFC 2217 and raw, all at once; then a
    collection of fresh loggers of every scenario through ser2net."""
    reports = os.path.join(work, "captured")
    os.makedirs(reports, exist_ok=True)
    fleet = Fleet(sim, work, "single")

    def one(key):
        name = f"{key[0]}-{key[1]}"
        report = os.path.join(reports, name + ".txt")
        record = os.path.join(work, name + ".json")
        view = os.path.join(work, name + ".html")
        result = run([cli, "-d", fleet.device_of(key), "-o", report, "--json", record,
                      "--html", view], work)
        return name, result, [(p, open(p, "rb").read() if os.path.exists(p) else b"")
                              for p in (report, record, view)]

    try:
        with concurrent.futures.ThreadPoolExecutor(len(fleet.loggers)) as pool:
            for name, result, files in pool.map(one, sorted(fleet.loggers)):
                out.add_run("capture/" + name, result)
                for path, data in files:
                    out.add("capture/" + name + os.path.splitext(path)[1], data)
    finally:
        fleet.end()
    fleet = Fleet(sim, work, "collected")
    try:
        collect(cli, work, out, {key: fleet.device_of(key) for key in fleet.networked})
    finally:
        fleet.end()
    return [os.path.join(reports, n) for n in os.listdir(reports)]


def collect(cli, work, out, devices):
    sites = os.path.join(work, "sites.csv")
    with open(sites, "w") as f:
        f.write("site,port,folder\n")
        for (scenario, mode), device in sorted(devices.items()):
            f.write(f"{scenario} {mode},{device},{mode}\n")
    into = os.path.join(work, "collected")
    result = run([cli, "--collect", sites, "--into", into, "--retries", "0", "--json",
                  os.path.join(work, "collection.json"), "--jsonl",
                  os.path.join(work, "collection.jsonl"), "--html",
                  os.path.join(work, "collected-overview")], work)
    out.add_run("collect/run", result)
    for name in ("collection.json", "collection.jsonl"):
        path = os.path.join(work, name)
        out.add("collect/" + name, open(path, "rb").read() if os.path.exists(path) else b"")
    out.add_tree("collect/reports", into)
    out.add_tree("collect/overview", os.path.join(work, "collected-overview"))


def fixed_times(reports, work):
    """Copies of the reports with every header at one time: what is read back from them is
    then the same whenever they were captured."""
    folder = os.path.join(work, "captured-fixed")
    os.makedirs(folder, exist_ok=True)
    header = re.compile(rb"Logger Diagnostic Data \d\d\\\d\d\\\d{4} \d\d:\d\d:\d\d")
    copies = []
    for report in reports:
        copy = os.path.join(folder, os.path.basename(report))
        with open(report, "rb") as f, open(copy, "wb") as g:
            g.write(header.sub(rb"Logger Diagnostic Data 01\\07\\2026 12:00:00", f.read()))
        copies.append(copy)
    return copies


def outputs_of(build, work, captures):
    cli, sim = programs(build)
    out = Outputs(work)
    seeds = []
    for corpus in ("fuzz_report_reader", "fuzz_report_view"):
        folder = os.path.join(ROOT, "tests/fuzz/seeds", corpus)
        copy = os.path.join(work, corpus)
        shutil.copytree(folder, copy)
        seeds.append(copy)
    for copy in seeds:
        read_reports(cli, [os.path.join(copy, n) for n in os.listdir(copy)], work, out,
                     os.path.basename(copy))
    if captures:
        reports = capture_all(cli, sim, work, out)
        read_reports(cli, fixed_times(reports, work), work, out, "captured")
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--work", help="keep the outputs in this folder")
    parser.add_argument("--no-captures", action="store_true", help="compare the reading only")
    args = parser.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="compare-builds-")
    results = []
    for label, build in (("old", args.old), ("new", args.new)):
        folder = os.path.join(work, label)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        started = time.time()
        results.append(outputs_of(os.path.abspath(build), folder, not args.no_captures))
        print(f"{label}: {len(results[-1].files)} outputs in {time.time() - started:.0f} s")
    old, new = results
    differing = 0
    for name in sorted(set(old.files) | set(new.files)):
        a, b = old.files.get(name), new.files.get(name)
        if a == b:
            continue
        differing += 1
        print(f"differs: {name}" + (" (only in one build)" if a is None or b is None else ""))
        if a is not None and b is not None:
            diff = difflib.unified_diff(a.decode(errors="replace").splitlines(),
                                        b.decode(errors="replace").splitlines(), "old", "new",
                                        lineterm="", n=1)
            for line in list(diff)[:20]:
                print("    " + line)
    print(f"{len(set(old.files) | set(new.files))} outputs compared, {differing} differ"
          + (f" (outputs in {work})" if args.work else ""))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
