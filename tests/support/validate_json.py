#!/usr/bin/python3
"""Validates JSON documents against Quorvane's schema: validate_json.py SCHEMA FILE...
A FILE whose name ends in .jsonl is JSON Lines: each of its lines is validated."""
import json
import sys

import jsonschema

schema = json.load(open(sys.argv[1], encoding="utf-8"))
validator = jsonschema.Draft202012Validator(schema)
failed = False


def check(where, document):
    global failed
    for error in validator.iter_errors(document):
        failed = True
        print(f"{where}: {'/'.join(map(str, error.absolute_path))}: {error.message}"[:400])


for path in sys.argv[2:]:
    with open(path, encoding="utf-8") as file:
        if path.endswith(".jsonl"):
            for number, line in enumerate(file, 1):
                check(f"{path}:{number}", json.loads(line))
        else:
            check(path, json.load(file))
sys.exit(1 if failed else 0)
