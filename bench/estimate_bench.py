#!/usr/bin/env python3
"""The progress line's estimate against real runs: quorvane-cli with its standard error on a
pseudo-terminal (so that it draws the line in place), every redraw read with the time it came,
and after the run each estimate set against the time the run then still took.

  bench/estimate_bench.py QUORVANE_CLI LOGGER_SIM

Runs, about 4 minutes: one capture at 9600 baud and one at 19200 (logger-sim at the line's own
pace), a fleet of 10 loggers at once, and a call window of 60 s in which two routers (socat,
on loopback) call 5 s and 20 s in while a cabled site runs. Prints a row for each run: the
redraws, the smallest and largest error (estimate less the time still taken; below 0 would
be a promise broken) and the median; for the call window also how far the window's end shown
was from the window's real end. Exit status 1 when an estimate promised less than was left.
"""
import os
import pty
import re
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ESTIMATE = re.compile(rb"about (?:(\d+):)?(\d+):(\d\d) left")
WINDOW = re.compile(rb"call window closes in (?:(\d+):)?(\d+):(\d\d)")


def seconds(match):
    hours, minutes, secs = match.groups()
    return int(hours or 0) * 3600 + int(minutes) * 60 + int(secs)


def start_loggers(sim, work, extra):
    out = open(os.path.join(work, "sim.out"), "w+b")
    proc = subprocess.Popen([sim, "--quiet"] + extra, stdout=out, stderr=subprocess.DEVNULL)
    count = int(extra[extra.index("--count") + 1]) if "--count" in extra else 1
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        out.seek(0)
        lines = out.read().decode().split()
        if len(lines) >= count:
            return proc, lines[:count]
        time.sleep(0.05)
    proc.kill()
    raise SystemExit("logger-sim gave no device")


def run_on_a_terminal(args, env=None):
    """The redraws as (seconds since the start, the line's bytes), and the run's length."""
    master, slave = pty.openpty()
    os.set_blocking(master, False)
    started = time.monotonic()
    proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=slave, env=env)
    os.close(slave)
    redraws, pending = [], b""
    while True:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                chunk = b""
            now = time.monotonic() - started
            pending += chunk
            *lines, pending = re.split(rb"[\r\n]", pending)
            redraws += [(now, line) for line in lines if line]
            if not chunk and proc.poll() is not None:
                break
        elif proc.poll() is not None:
            break
    ended = time.monotonic() - started
    os.close(master)
    return redraws, ended, proc.wait()


def errors_of(redraws, ended, pattern=ESTIMATE, until=None):
    errors = []
    for at, line in redraws:
        found = pattern.search(line)
        if found:
            errors.append(seconds(found) - ((until if until is not None else ended) - at))
    return errors


def row(name, errors, took):
    if not errors:
        print(f"| {name} | {took:.1f} s | no estimate read | | |")
        return True
    print(f"| {name} | {took:.1f} s | {len(errors)} | {min(errors):+.2f} s / {max(errors):+.2f} s"
          f" | {statistics.median(errors):+.2f} s |")
    return min(errors) >= 0


def main():
    cli, sim = sys.argv[1], sys.argv[2]
    env = dict(os.environ, TERM="xterm", COLUMNS="200")
    kept = True
    print("| run | took | redraws | smallest / largest error | median |")
    print("|---|---|---|---|---|")
    for name, extra in (("one capture, 9600 baud", []),
                        ("one capture, 19200 baud", ["--scenario", "only-19200"])):
        work = tempfile.mkdtemp(prefix="estimate-")
        proc, (device,) = start_loggers(sim, work, ["--once"] + extra)
        redraws, ended, status = run_on_a_terminal(
            [cli, "-d", device, "-o", os.path.join(work, "r.txt")], env)
        proc.terminate()
        proc.wait()
        kept &= status == 0 and row(name, errors_of(redraws, ended), ended)
        shutil.rmtree(work)

    work = tempfile.mkdtemp(prefix="estimate-")
    proc, devices = start_loggers(sim, work, ["--count", "10"])
    with open(os.path.join(work, "sites.csv"), "w") as f:
        f.write("site,port\n" + "".join(f"site {i},{d}\n" for i, d in enumerate(devices)))
    redraws, ended, status = run_on_a_terminal(
        [cli, "--collect", os.path.join(work, "sites.csv"), "--into",
         os.path.join(work, "reports")], env)
    proc.terminate()
    proc.wait()
    kept &= status == 0 and row("a fleet of 10 at once", errors_of(redraws, ended), ended)
    shutil.rmtree(work)

    if shutil.which("socat") is None:
        print("| a call window | | socat missing | | |")
        return 0 if kept else 1
    work = tempfile.mkdtemp(prefix="estimate-")
    proc, devices = start_loggers(sim, work, ["--count", "3"])
    port = 7300 + os.getpid() % 500
    with open(os.path.join(work, "sites.csv"), "w") as f:
        f.write("site,port,id\n"
                f"North,listen://127.0.0.1:{port},north\n"
                f"South,listen://127.0.0.1:{port},south\n"
                f"Cable,{devices[2]},\n")
    routers = []
    for name, device, delay in (("north", devices[0], 5), ("south", devices[1], 20)):
        script = os.path.join(work, f"{name}.sh")
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\nprintf '{name}\\r\\n'\nexec socat STDIO {device},raw,echo=0,b9600\n")
        os.chmod(script, 0o755)
        routers.append(subprocess.Popen(
            ["sh", "-c", f"sleep {delay}; exec socat TCP:127.0.0.1:{port},retry=60,interval=0.5 "
                         f"EXEC:{script}"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    redraws, ended, status = run_on_a_terminal(
        [cli, "--collect", os.path.join(work, "sites.csv"), "--into",
         os.path.join(work, "reports"), "--call-window", "60s"], env)
    for p in routers + [proc]:
        p.terminate()
        p.wait()
    window = errors_of(redraws, ended, WINDOW, until=60.0)
    last_wait = max((at for at, line in redraws if WINDOW.search(line)), default=0.0)
    after = errors_of([(at, line) for at, line in redraws if at > last_wait], ended)
    kept &= status == 0 and row("a call window: the estimate once no site awaits a call", after,
                                ended)
    if window:
        print(f"| a call window: its end shown while sites await calls | | {len(window)} | "
              f"{min(window):+.2f} s / {max(window):+.2f} s | {statistics.median(window):+.2f} s |")
    shutil.rmtree(work)
    return 0 if kept else 1


if __name__ == "__main__":
    sys.exit(main())
