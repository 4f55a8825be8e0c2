#!/usr/bin/env python3
"""Cellular routers in TCP-client mode, as they behave in the field, for the call-in tests.

Each router dials the office until it is connected (always online: it is dialling long before
anyone listens), sends its registration line at once, then carries the bytes both ways between
the connection and its logger's pseudo-terminal. Many routers share one address (a carrier's
NAT) when --from gives one. A router whose call the office ends dials again only with --redial.

Every connect is logged as "ID connected" and every end as "ID ended" in --log, so that a test
can count the calls each router needed. Ends when every router's last call has ended, or on
SIGTERM.
"""
import argparse
import errno
import os
import resource
import selectors
import signal
import socket
import sys
import termios
import time
import tty


def read_ptys(path, count, seconds):
    """The first `count` lines of logger-sim's standard output, waiting for them."""
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        try:
            with open(path, encoding="utf-8") as f:
                lines = [line.strip() for line in f if line.strip()]
            if len(lines) >= count:
                return lines[:count]
        except FileNotFoundError:
            pass
        time.sleep(0.05)
    sys.exit(f"routers: fewer than {count} pseudo-terminals in {path}")


def open_logger(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(fd)
    attributes = termios.tcgetattr(fd)
    attributes[4] = attributes[5] = termios.B9600
    termios.tcsetattr(fd, termios.TCSANOW, attributes)
    return fd


class Router:
    def __init__(self, ident, pty, options, log):
        self.ident = ident
        self.logger = open_logger(pty)
        self.options = options
        self.log = log
        self.sock = None
        self.next_dial = 0.0
        self.done = False
        self.calls = 0

    def dial(self, sel):
        host, port = self.options.to.rsplit(":", 1)
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if self.options.source:
            sock.bind((self.options.source, 0))
        try:
            sock.connect((host, int(port)))
        except OSError as e:
            sock.close()
            if e.errno not in (errno.ECONNREFUSED, errno.ECONNRESET, errno.ETIMEDOUT):
                raise
            self.next_dial = time.monotonic() + self.options.interval
            return
        sock.sendall(self.ident.encode() + b"\r\n")
        sock.setblocking(False)
        self.sock = sock
        self.calls += 1
        self.log.write(f"{self.ident} connected\n")
        self.log.flush()
        sel.register(sock, selectors.EVENT_READ, (self, "socket"))
        sel.register(self.logger, selectors.EVENT_READ, (self, "logger"))

    def hang_up(self, sel):
        sel.unregister(self.sock)
        sel.unregister(self.logger)
        self.sock.close()
        self.sock = None
        self.log.write(f"{self.ident} ended\n")
        self.log.flush()
        if self.options.redial:
            self.next_dial = time.monotonic() + self.options.interval
        else:
            self.done = True

    def carry(self, sel, side):
        try:
            if side == "socket":
                data = self.sock.recv(65536)
                if not data:
                    self.hang_up(sel)
                    return
                os.write(self.logger, data)
            else:
                data = os.read(self.logger, 65536)
                if data:
                    self.sock.sendall(data)
        except BlockingIOError:
            pass
        except OSError as e:
            if side == "socket" or e.errno not in (errno.EAGAIN, errno.EIO):
                self.hang_up(sel)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--to", required=True, help="HOST:PORT of the office")
    parser.add_argument("--from", dest="source", default="", help="the routers' one address")
    parser.add_argument("--ptys", required=True, help="logger-sim's standard output")
    parser.add_argument("--count", type=int, required=True)
    parser.add_argument("--id-prefix", default="r")
    parser.add_argument("--interval", type=float, default=0.1)
    parser.add_argument("--redial", action="store_true")
    parser.add_argument("--log", required=True)
    options = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, 4 * options.count + 64)), hard))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    ptys = read_ptys(options.ptys, options.count, 30)
    with open(options.log, "w", encoding="utf-8") as log:
        routers = [Router(f"{options.id_prefix}{i}", ptys[i], options, log)
                   for i in range(options.count)]
        sel = selectors.DefaultSelector()
        while not all(r.done for r in routers):
            now = time.monotonic()
            for r in routers:
                if r.sock is None and not r.done and r.next_dial <= now:
                    r.dial(sel)
            for key, _ in sel.select(timeout=options.interval):
                router, side = key.data
                if router.sock is not None:
                    router.carry(sel, side)


if __name__ == "__main__":
    main()
