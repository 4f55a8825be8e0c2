#!/usr/bin/env bash
# The schemas in docs/ as a user takes them: each file alone in a folder of its own, given to
# Python's jsonschema (Debian's) and to ajv (npm) with no base URI and no other schema, each
# checked to be a valid 2020-12 schema and then against real output: a capture's record, the
# report read back as JSON and as JSON Lines, and a collection's document and its JSON Lines.
# The definitions the collection's schema copies from the data schema must be the same.
set -euo pipefail
CLI=$1 LOGGER_SIM=$2 DOCS=$3 JS_MODULES=$4
source "$(dirname "$0")/../support/common.sh"

mkdir -p "$test_work/data" "$test_work/collection" "$test_work/out"
cp "$DOCS/quorvane-data.schema.json" "$test_work/data/"
cp "$DOCS/quorvane-collection.schema.json" "$test_work/collection/"
data_schema=$test_work/data/quorvane-data.schema.json
collection_schema=$test_work/collection/quorvane-collection.schema.json
out=$test_work/out

start_logger capture --fast --once --quiet
"$CLI" -q -d "$logger_device" -o "$out/report.txt" --json "$out/record.json" ||
  fail "the capture failed"
"$CLI" --read "$out/report.txt" --json >"$out/read.json"
"$CLI" --read "$out/report.txt" --jsonl >"$out/read.jsonl"
start_logger site --fast --quiet
printf 'site;port\r\nNorth pump;%s\r\nGone;tcp://127.0.0.1:%s\r\n' "$logger_device" "$(free_port)" \
  >"$test_work/sites.csv"
status=0
"$CLI" -q --collect "$test_work/sites.csv" --into "$test_work/reports" --retries 0 --json "$out/collection.json" \
  --jsonl "$out/collection.jsonl" || status=$?
((status == 4)) || fail "the collection: exit status $status, not 4"

/usr/bin/python3 - "$data_schema" "$collection_schema" "$out" <<'PY' || fail "Python's jsonschema"
import json, sys
import jsonschema
data, collection, out = sys.argv[1:]
failed = False
def documents(path):
    with open(path, encoding="utf-8") as f:
        if path.endswith(".jsonl"):
            return [json.loads(line) for line in f]
        return [json.load(f)]
for schema_path, names in ((data, ["record.json", "read.json", "read.jsonl"]),
                           (collection, ["collection.json", "collection.jsonl"])):
    schema = json.load(open(schema_path, encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    # Nothing but the schema itself: no registry, no store, no base URI.
    validator = jsonschema.Draft202012Validator(schema)
    for name in names:
        for number, document in enumerate(documents(f"{out}/{name}"), 1):
            for error in validator.iter_errors(document):
                failed = True
                print(f"{name}:{number}: {error.message}"[:300], file=sys.stderr)
c = json.load(open(collection, encoding="utf-8"))["$defs"]
d = json.load(open(data, encoding="utf-8"))["$defs"]
for shared in ("byteText", "utcTime", "auditEntry", "stage", "capture"):
    if c[shared] != d[shared]:
        failed = True
        print(f"the collection's copy of {shared} is not the data schema's", file=sys.stderr)
sys.exit(1 if failed else 0)
PY

cat >"$test_work/ajv_check.mjs" <<'JS'
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
const [modules, data, collection, out] = process.argv.slice(2);
const require = createRequire(`${modules}/`);
const Ajv2020 = require("ajv/dist/2020.js").default;
let failed = false;
const documents = (path) => {
  const text = readFileSync(path, "utf8");
  return path.endsWith(".jsonl") ? text.split("\n").filter((l) => l !== "").map((l) => JSON.parse(l))
                                 : [JSON.parse(text)];
};
for (const [schemaPath, names] of [[data, ["record.json", "read.json", "read.jsonl"]],
                                   [collection, ["collection.json", "collection.jsonl"]]]) {
  // An unknown keyword or a reference that does not resolve fails the compile; the lints of
  // strictTypes (a "maxLength" beside a "type" given elsewhere) are style, not validity.
  const ajv = new Ajv2020({ strict: true, strictTypes: false, allErrors: true });
  const validate = ajv.compile(JSON.parse(readFileSync(schemaPath, "utf8")));
  for (const name of names) {
    documents(`${out}/${name}`).forEach((document, i) => {
      if (!validate(document)) {
        failed = true;
        console.error(`${name}:${i + 1}: ${ajv.errorsText(validate.errors).slice(0, 300)}`);
      }
    });
  }
}
process.exit(failed ? 1 : 0);
JS
node "$test_work/ajv_check.mjs" "$JS_MODULES" "$data_schema" "$collection_schema" "$out" || fail "ajv"
echo "PASS: both schemas, each file alone, with jsonschema and ajv, against real output"
