#!/usr/bin/env python3
"""The command a service's ExecStart= runs, as systemd makes it: the unit's Environment=
assignments, then an environment file's NAME=VALUE lines over them, then "${NAME}" as one word
and "$NAME" as the words of its value split at white space (none when empty). Prints one
argument a line. Usage: unit_command.py UNIT [ENVIRONMENT_FILE]."""
import re
import shlex
import sys


def unit_lines(path):
    with open(path, encoding="utf-8") as unit:
        for line in unit:
            line = line.strip()
            if line and line[0] not in "#;":
                yield line


def environment_of(unit, file):
    environment = {}
    for line in unit_lines(unit):
        if line.startswith("Environment="):
            for assignment in shlex.split(line[len("Environment="):]):
                name, _, value = assignment.partition("=")
                environment[name] = value
    if file:
        with open(file, encoding="utf-8") as settings:
            for line in settings:
                line = line.strip()
                if not line or line[0] in "#;":
                    continue
                name, _, value = line.partition("=")
                words = shlex.split(value)
                environment[name.strip()] = " ".join(words) if words else ""
    return environment


def command_of(unit, environment):
    starts = [line[len("ExecStart="):] for line in unit_lines(unit) if line.startswith("ExecStart=")]
    if len(starts) != 1:
        sys.exit(f"{unit}: {len(starts)} ExecStart= lines")
    words = []
    for word in starts[0].split():
        whole = re.fullmatch(r"\$\{(\w+)\}", word)
        split = re.fullmatch(r"\$(\w+)", word)
        if whole:
            words.append(environment.get(whole.group(1), ""))
        elif split:
            words.extend(environment.get(split.group(1), "").split())
        elif "$" in word:
            sys.exit(f"{unit}: a variable inside a word: {word}")
        else:
            words.append(word)
    return words


def main():
    unit = sys.argv[1]
    file = sys.argv[2] if len(sys.argv) > 2 else None
    for word in command_of(unit, environment_of(unit, file)):
        print(word)


main()
