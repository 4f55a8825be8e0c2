#!/usr/bin/env python3
"""What scripts/install-deps.sh would bring onto a minimal Debian 12: for each set of groups,
the packages apt installs and their size, to download and on disk.

    scripts/deps-size.py [GROUP[+GROUP...]...]

Without arguments: each group alone, build+demo (scripts/demo.sh) and every group
(scripts/test.sh). Nothing is installed or downloaded: apt simulates each install (recommends
included, as install-deps installs them) against a status file of its own that holds the
minimal system, the required and important packages with their dependencies (what
debootstrap installs), whatever this machine has installed. The sizes are those of the package
lists apt has now, so run `apt-get update` first for today's figures. The browser group's
Node.js and npm are counted as Debian's (install-deps leaves a machine's own be); the npm
packages that it installs with them (about 75 MB on disk) are not."""
import os
import pathlib
import re
import subprocess
import sys
import tempfile

here = pathlib.Path(__file__).resolve().parent


def install_deps_groups():
    """The groups, in install-deps' own order."""
    usage = subprocess.run([str(here / "install-deps.sh"), "--help"], check=True,
                           capture_output=True, text=True).stdout
    return re.search(r"^groups: ([^(]*)", usage, re.M).group(1).split()


GROUPS = install_deps_groups()


def available():
    """Every package apt knows, by name: its whole stanza."""
    text = subprocess.run(["apt-cache", "dumpavail"], check=True, capture_output=True,
                          text=True).stdout
    stanzas = {}
    for stanza in text.split("\n\n"):
        if stanza.startswith("Package: "):
            stanzas[stanza.split("\n", 1)[0][len("Package: "):]] = stanza.strip("\n")
    return stanzas


def field(stanza, name):
    found = re.search(rf"^{name}: (.*)$", stanza, re.M)
    return found.group(1) if found else ""


def simulate(status, packages, recommends=True):
    """The packages apt would install, as (name, version)."""
    command = ["apt-get", "-s", "-q", "-o", f"Dir::State::status={status}",
               "-o", f"APT::Install-Recommends={'true' if recommends else 'false'}",
               "install"] + packages
    result = subprocess.run(command, capture_output=True, text=True,
                            env=dict(os.environ, LC_ALL="C"))
    if result.returncode != 0:
        sys.exit(f"apt-get could not plan {' '.join(packages)}:\n{result.stdout}{result.stderr}")
    return re.findall(r"^Inst (\S+) \((\S+)", result.stdout, re.M)


def write_status(path, stanzas, installed):
    with open(path, "w", encoding="utf-8") as status:
        for name, _version in installed:
            first, rest = stanzas[name].split("\n", 1)
            status.write(f"{first}\nStatus: install ok installed\n{rest}\n\n")


def group_packages(groups):
    listed = subprocess.run([str(here / "install-deps.sh"), "--packages"] + groups, check=True,
                            capture_output=True, text=True).stdout
    return listed.split()


def main():
    sets = [argument.split("+") for argument in sys.argv[1:]] or (
        [[group] for group in GROUPS] + [["build", "demo"], GROUPS])
    stanzas = available()
    minimal = [name for name, stanza in stanzas.items()
               if field(stanza, "Priority") in ("required", "important")]
    with tempfile.TemporaryDirectory() as scratch:
        empty = pathlib.Path(scratch, "empty")
        empty.touch()
        base = simulate(empty, minimal, recommends=False)
        status = pathlib.Path(scratch, "status")
        write_status(status, stanzas, base)
        print(f"on a minimal Debian 12 of {len(base)} packages:")
        print(f"{'groups':<28} {'packages':>8} {'download MB':>12} {'disk MB':>8}")
        for groups in sets:
            brought = simulate(status, group_packages(groups))
            download = sum(int(field(stanzas[name], "Size") or 0) for name, _ in brought)
            disk = sum(int(field(stanzas[name], "Installed-Size") or 0) for name, _ in brought)
            label = "+".join(groups) if groups != GROUPS else "all (no group named)"
            print(f"{label:<28} {len(brought):>8} {download / 1e6:>12.0f} {disk * 1024 / 1e6:>8.0f}")


if __name__ == "__main__":
    main()
