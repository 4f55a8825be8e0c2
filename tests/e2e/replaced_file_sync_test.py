#!/usr/bin/env python3
"""A file the program writes whole (the collection's document, its metrics, a site's wire
trace) takes its place by a rename: the folder's names are then synced too, or a power cut
right after the collection could bring the old file back, or none at all where there was none.
Watched with strace: after each rename, an fsync of the folder it was renamed in (directly, or
of the folder opened for it when its descriptor is only passed through)."""
import os
import re
import socket
import subprocess
import sys
import tempfile

CLI = sys.argv[1]
NAMES = ["collection.json", "quorvane.prom", "Field.trace.txt"]


def closed_port():
    # A port nobody listens at: the site's connect is refused at once.
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def synced_after(lines, at, folder_fd):
    opened = None
    for line in lines[at + 1:]:
        if re.search(r"\bfsync\(%d\)\s+= 0" % folder_fd, line):
            return True
        m = re.search(r'openat\(%d, "\.", [^)]*\)\s+= (\d+)' % folder_fd, line)
        if m:
            opened = int(m.group(1))
        if opened is not None and re.search(r"\bfsync\(%d\)\s+= 0" % opened, line):
            return True
    return False


def main():
    with tempfile.TemporaryDirectory() as top:
        os.chmod(top, 0o700)
        sites = os.path.join(top, "sites.csv")
        with open(sites, "w") as f:
            f.write("site,port\nField,tcp://127.0.0.1:%d\n" % closed_port())
        for sub in ("out", "traces"):
            os.mkdir(os.path.join(top, sub), 0o700)
        log = os.path.join(top, "strace.txt")
        command = ["strace", "-f", "-qq", "-e", "trace=openat,fsync,renameat,renameat2",
                   "-o", log, CLI, "--collect", sites, "--into", os.path.join(top, "reports"),
                   "--retries", "0", "-q",
                   "--json", os.path.join(top, "out", NAMES[0]),
                   "--metrics", os.path.join(top, "out", NAMES[1]),
                   "--trace-into", os.path.join(top, "traces")]
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        if run.returncode not in (0, 4):
            print("the collection failed:", run.returncode, run.stderr.decode(errors="replace"))
            return 1
        lines = open(log).read().splitlines()
        failed = 0
        for name in NAMES:
            renames = [(i, int(m.group(1))) for i, line in enumerate(lines)
                       for m in [re.search(r'renameat2?\(\d+, "[^"]*", (\d+), "%s"[^)]*\)\s+= 0'
                                           % re.escape(name), line)] if m]
            if not renames:
                print("FAIL: no rename into place of", name)
                failed += 1
                continue
            at, fd = renames[-1]
            if not synced_after(lines, at, fd):
                print("FAIL: the folder of %s was not synced after its rename" % name)
                failed += 1
            else:
                print("ok: %s renamed into place and its folder synced" % name)
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
