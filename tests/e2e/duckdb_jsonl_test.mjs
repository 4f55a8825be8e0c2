// The JSON Lines of a folder of reports in a real analysis engine: DuckDB (the npm package
// @duckdb/node-api) reads what quorvane-cli --read FOLDER --jsonl writes, and its counts of
// blocks per file and of findings per code are Quorvane's own (from --read FOLDER --json).
//
//   node duckdb_jsonl_test.mjs QUORVANE-CLI EXPECTED-REPORT NODE-MODULES
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

const [cli, expectedReport, modules] = process.argv.slice(2);
const { DuckDBInstance } = await import(
  pathToFileURL(path.resolve(modules, "@duckdb/node-api/lib/index.js")).href);

function fail(message) {
  console.error(`FAIL: ${message}`);
  process.exit(1);
}

// A capture's block: its header, then what logger-sim's capture writes after it.
function block(day, extra = 0) {
  const body = execFileSync(expectedReport, ["normal", String(extra)]);
  const header = Buffer.from(`\r\nLogger Diagnostic Data ${String(day).padStart(2, "0")}\\03\\2024 09:05:03\r\n`);
  return Buffer.concat([header, body]);
}

const erased = Buffer.concat([Buffer.from("2255-255-255 255:255???,65535,255,"),
  Buffer.from([0xff]), Buffer.from(",255,255,255,65535,"), Buffer.alloc(16, 0xff),
  Buffer.from("\r\n")]);

const work = fs.mkdtempSync(path.join(os.tmpdir(), "quorvane-duckdb-"));
try {
  const fleet = path.join(work, "fleet");
  const put = (name, bytes) => {
    fs.mkdirSync(path.dirname(path.join(fleet, name)), { recursive: true });
    fs.writeFileSync(path.join(fleet, name), bytes);
  };
  put("site4/logger-a.txt", Buffer.concat([block(1), block(8, 3), block(15, 1)]));
  put("site4/logger-b.txt", Buffer.concat([block(2), erased, erased]));
  put("site7/logger-c.txt", Buffer.concat([block(3, 2), block(9).subarray(0, 900)]));
  put("site7/notes.txt", "no report here\r\n");
  // Two names that are no UTF-8, told apart only by one byte: two reports, two files in DuckDB.
  fs.mkdirSync(path.join(fleet, "site9"));
  for (const byte of [0xfe, 0xff]) {
    fs.writeFileSync(Buffer.concat([Buffer.from(path.join(fleet, "site9/x")), Buffer.from([byte]),
                                    Buffer.from(".txt")]), block(4));
  }

  const lines = path.join(work, "blocks.jsonl");
  fs.writeFileSync(lines, execFileSync(cli, ["--read", fleet, "--jsonl"], { stdio: ["ignore", "pipe", "ignore"] }));
  const own = JSON.parse(execFileSync(cli, ["--read", fleet, "--json"], { stdio: ["ignore", "pipe", "ignore"], maxBuffer: 1 << 28 }));

  const blocksPerFile = {};
  const findingsPerCode = {};
  for (const report of own.reports) {
    blocksPerFile[report.file] = report.blocks.length;
    for (const b of report.blocks) {
      for (const finding of b.findings ?? []) {
        findingsPerCode[finding.code] = (findingsPerCode[finding.code] ?? 0) + finding.count;
      }
    }
  }

  const duck = await (await DuckDBInstance.create(":memory:")).connect();
  const source = `read_json_auto('${lines.replaceAll("'", "''")}', format = 'newline_delimited')`;
  const perFile = (await duck.runAndReadAll(
    `SELECT file, count(*)::INTEGER AS blocks FROM ${source} GROUP BY file ORDER BY file`)).getRowObjectsJson();
  const perCode = (await duck.runAndReadAll(
    `SELECT f.code AS code, sum(f.count)::INTEGER AS total
       FROM (SELECT unnest(findings) AS f FROM ${source} WHERE complete) GROUP BY code ORDER BY code`)).getRowObjectsJson();

  const duckFiles = Object.fromEntries(perFile.map((row) => [row.file, row.blocks]));
  const duckCodes = Object.fromEntries(perCode.map((row) => [row.code, row.total]));
  if (JSON.stringify(duckFiles) !== JSON.stringify(blocksPerFile)) {
    fail(`blocks per file: DuckDB ${JSON.stringify(duckFiles)}, Quorvane ${JSON.stringify(blocksPerFile)}`);
  }
  const sorted = (o) => JSON.stringify(Object.fromEntries(Object.entries(o).sort()));
  if (sorted(duckCodes) !== sorted(findingsPerCode)) {
    fail(`findings per code: DuckDB ${sorted(duckCodes)}, Quorvane ${sorted(findingsPerCode)}`);
  }
  if (Object.keys(duckFiles).length !== 5 || !duckCodes.erased || !duckCodes.gone) {
    fail(`not the folder's reports and findings: ${JSON.stringify(duckFiles)} ${JSON.stringify(duckCodes)}`);
  }
  console.log(`PASS: DuckDB read ${perFile.length} reports' JSON Lines: ${JSON.stringify(duckFiles)}, ` +
              `findings ${sorted(duckCodes)}, as Quorvane counts them`);
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
