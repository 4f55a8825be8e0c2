#!/usr/bin/python3
"""Validates JSON documents against Quorvane's schema: validate_json.py SCHEMA FILE...
A FILE whose name ends in .jsonl is JSON Lines: each of its lines is validated."""
import json
import pathlib
import sys

import jsonschema

schema = json.load(open(sys.argv[1], encoding="utf-8"))
# The schemas beside it, for the references from one to another (by their $id).
neighbours = {}
for path in pathlib.Path(sys.argv[1]).parent.glob("*.schema.json"):
    other = json.load(open(path, encoding="utf-8"))
    neighbours[other.get("$id", path.name)] = other
try:
    import referencing
    import referencing.jsonschema

    registry = referencing.Registry().with_resources(
        (uri, referencing.jsonschema.DRAFT202012.create_resource(document))
        for uri, document in neighbours.items())
    validator = jsonschema.Draft202012Validator(schema, registry=registry)
except ImportError:  # jsonschema before 4.18
    resolver = jsonschema.RefResolver.from_schema(schema, store=neighbours)
    validator = jsonschema.Draft202012Validator(schema, resolver=resolver)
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
