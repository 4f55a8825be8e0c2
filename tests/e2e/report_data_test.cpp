// Reports as data, end to end: quorvane-cli's JSON record of real captures against logger-sim,
// and --read over the report they wrote, each document checked against the schema in docs/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/program_test.h"

namespace {

using e2e::Child;
using e2e::Finished;
using e2e::ReadWholeFile;
using loggersim::Scenario;
using loggersim::ScenarioKind;
using loggersim::Stage;
using nlohmann::json;

// Byte text back to bytes: each character's code point is one byte.
std::string BytesOf(const json& text) {
  std::string bytes;
  const std::u32string points = [&] {
    std::u32string out;
    const std::string utf8 = text.get<std::string>();
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      const auto c = static_cast<unsigned char>(utf8[i]);
      if (c < 0x80) {
        out.push_back(c);
      } else {
        out.push_back(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
      }
    }
    return out;
  }();
  for (const char32_t point : points) bytes.push_back(static_cast<char>(point));
  return bytes;
}

class ReportData : public e2e::ProgramTest {
 protected:
  // Runs a capture with a JSON record; returns the CLI's result.
  Finished Capture(const std::vector<std::string>& simExtra) {
    Child sim = StartSim(simExtra);
    const std::string device = sim.FirstLine();
    Child cli({QUORVANE_CLI_PATH, "-q", "-d", device, "-o", ReportPath, "--json", RecordPath},
              Scratch / "cli");
    const Finished done = cli.Wait();
    sim.Signal(SIGTERM);
    sim.Wait();
    return done;
  }

  // Every document must satisfy the schema.
  void ExpectValid(const std::string& path) {
    Child check({"/usr/bin/python3", VALIDATOR_PATH, SCHEMA_PATH, path}, Scratch / "validate");
    const Finished done = check.Wait();
    EXPECT_EQ(done.ExitStatus, 0) << path << ":\n" << done.Out << done.Err;
  }

  json Record() {
    ExpectValid(RecordPath);
    return json::parse(ReadWholeFile(RecordPath));
  }

  // The report's lines as the record's stages carry them, each with CR LF.
  static std::string LinesOfStages(const json& record) {
    std::string lines;
    for (const json& stage : record["stages"]) {
      for (const json& line : stage["lines"]) lines += BytesOf(line) + "\r\n";
    }
    return lines;
  }

  std::string RecordPath = Scratch / "record.json";
};

TEST_F(ReportData, RecordOfACompleteCaptureHoldsEveryLineEntryAndByte) {
  ASSERT_EQ(Capture({}).ExitStatus, 0);
  const json record = Record();
  EXPECT_EQ(record["kind"], "quorvane-capture");
  EXPECT_EQ(record["outcome"]["result"], "complete");
  ASSERT_EQ(record["stages"].size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(record["stages"][i]["stage"], i + 1);
  EXPECT_EQ(record["stages"][0]["result"], "accepted");
  EXPECT_EQ(record["stages"][6]["result"], "passed");
  EXPECT_EQ(record["stages"][2]["commandHex"], "2E2E3030303330305044414446");
  // The lines are those of the report, byte for byte, and the audit entries its audit lines.
  EXPECT_EQ(LinesOfStages(record), e2e::ExpectedReplyLines(Scenario{}, 6));
  std::string auditLines = "\r\nAudit Log.\r\n";
  for (const json& entry : record["audit"]) auditLines += BytesOf(entry["line"]) + "\r\n";
  EXPECT_EQ(auditLines, e2e::ExpectedAuditSection());
  ASSERT_EQ(record["memory"]["filled"].size(), 1u) << "both dumps: 0x0000 to 0x07FF";
  EXPECT_EQ(record["memory"]["filled"][0]["start"], 0);
  EXPECT_EQ(record["memory"]["filled"][0]["length"], 2048);
  long long characters = 0;
  for (const json& stage : record["stages"]) characters += stage["characters"].get<long long>();
  EXPECT_EQ(record["bytesRead"], characters);

  // Read back from the report, the same entries (but their seconds, which it does not print).
  Child read({QUORVANE_CLI_PATH, "--read", ReportPath, "--json"}, Scratch / "read");
  const Finished readDone = read.Wait();
  ASSERT_EQ(readDone.ExitStatus, 0) << readDone.Err;
  const std::string readPath = Scratch / "read.out";
  ExpectValid(readPath);
  const json back = json::parse(readDone.Out);
  ASSERT_EQ(back["blocks"].size(), 1u);
  EXPECT_EQ(back["unplacedCount"], 0);
  json entries = record["audit"];
  for (json& entry : entries) entry.erase("second");
  EXPECT_EQ(back["blocks"][0]["audit"], entries);
  std::size_t replyLines = 0;
  for (const json& stage : record["stages"]) replyLines += stage["lines"].size();
  EXPECT_EQ(back["blocks"][0]["lines"].size(), replyLines);

  // JSON Lines: the same block, on a line of its own, valid against the same schema.
  Child lines({QUORVANE_CLI_PATH, "--read", ReportPath, "--jsonl"}, Scratch / "lines");
  const Finished linesDone = lines.Wait();
  ASSERT_EQ(linesDone.ExitStatus, 0) << linesDone.Err;
  const std::string linesPath = Scratch / "blocks.jsonl";
  std::ofstream(linesPath, std::ios::binary) << linesDone.Out;
  ExpectValid(linesPath);
  EXPECT_EQ(json::parse(linesDone.Out), back["blocks"][0]);
}

TEST_F(ReportData, RecordOfAFallbackCaptureShowsBothSpeeds) {
  ASSERT_EQ(Capture({"--scenario", "only-19200"}).ExitStatus, 0);
  const json record = Record();
  ASSERT_EQ(record["stages"].size(), 8u);
  EXPECT_EQ(record["stages"][0]["baudRate"], 9600);
  EXPECT_EQ(record["stages"][0]["result"], "no-answer");
  EXPECT_EQ(record["stages"][1]["stage"], 1);
  EXPECT_EQ(record["stages"][1]["statusText"], "Reading PDAC (19200).");
  EXPECT_EQ(record["stages"][1]["baudRate"], 19200);
  EXPECT_EQ(record["stages"][1]["runner"], "required");
  EXPECT_EQ(record["stages"][7]["baudRate"], 19200);
  Scenario scenario;
  scenario.Kind = ScenarioKind::Only19200;
  EXPECT_EQ(LinesOfStages(record), e2e::ExpectedReplyLines(scenario, 6));
}

TEST_F(ReportData, RecordOfAFailedCaptureKeepsWhatWasReceived) {
  EXPECT_EQ(Capture({"--scenario", "cut-short", "--stage", "5", "--chars", "40"}).ExitStatus, 4);
  const json record = Record();
  EXPECT_EQ(record["outcome"]["result"], "logger-not-answering");
  EXPECT_EQ(record["outcome"]["message"],
            "Could not communicate with logger. Logger may be busy or connection fault.");
  ASSERT_EQ(record["stages"].size(), 5u);
  EXPECT_EQ(record["stages"][4]["result"], "too-few-characters");
  EXPECT_EQ(record["stages"][4]["characters"], 40);
  EXPECT_TRUE(record["audit"].is_null());
  EXPECT_FALSE(record["memory"].is_null()) << "the dumps of stages 3 and 4 came";
  Scenario scenario{ScenarioKind::CutShort, Stage::Eeprom, 40};
  EXPECT_EQ(LinesOfStages(record), e2e::ExpectedReplyLines(scenario, 4));
}

TEST_F(ReportData, RecordIsWrittenWholeOrNotAtAll) {
  // The port cannot be opened: the record says so, with the system's reason.
  Child failed(
      {QUORVANE_CLI_PATH, "-d", "/nonexistent/tty", "-o", ReportPath, "--json", RecordPath},
      Scratch / "cli");
  EXPECT_EQ(failed.Wait().ExitStatus, 3);
  const json record = Record();
  EXPECT_EQ(record["outcome"]["result"], "port-not-opened");
  EXPECT_NE(BytesOf(record["outcome"]["reason"]).find("/nonexistent/tty"), std::string::npos);
  EXPECT_EQ(record["port"], "/nonexistent/tty");

  // A record that cannot be written is refused before the capture and leaves nothing behind.
  const std::string nowhere = Scratch / "missing-folder/record.json";
  const std::string before = ReadWholeFile(ReportPath);
  Child unwritable(
      {QUORVANE_CLI_PATH, "-d", "/nonexistent/tty", "-o", ReportPath, "--json", nowhere},
      Scratch / "cli2");
  const Finished done = unwritable.Wait();
  EXPECT_EQ(done.ExitStatus, 2);
  EXPECT_NE(done.Err.find("cannot write the capture record"), std::string::npos) << done.Err;
  EXPECT_FALSE(std::filesystem::exists(Scratch / "missing-folder"));
  EXPECT_EQ(ReadWholeFile(ReportPath), before) << "no capture ran";
}

// Two visits to a logger whose memory wore in between: --read names what the report shows, in
// the data (valid against the schema) and in words.
TEST_F(ReportData, ReadNamesTheFindingsOfAWornMemory) {
  ASSERT_EQ(Capture({}).ExitStatus, 0);
  ASSERT_EQ(Capture({"--worn-memory"}).ExitStatus, 0);
  Child read({QUORVANE_CLI_PATH, "--read", ReportPath, "--json"}, Scratch / "read");
  const Finished done = read.Wait();
  ASSERT_EQ(done.ExitStatus, 0) << done.Err;
  ExpectValid(Scratch / "read.out");
  const json document = json::parse(done.Out);
  EXPECT_EQ(document["schemaVersion"], 2);
  ASSERT_EQ(document["blocks"].size(), 2u);
  const auto findings = [](const json& block) {
    std::map<std::string, int> counts;
    for (const json& finding : block["findings"]) counts[finding["code"]] = finding["count"];
    return counts;
  };
  const json& worn = document["blocks"][1];
  std::map<std::string, int> expected = {
      {"erased", 3}, {"impossible-time", 1}, {"after-capture", 2}, {"duplicate", 1}, {"gone", 7}};
  // Every entry of neither direction but the erased ones (erased memory reads ??? too).
  int neither = 0;
  for (const json& entry : worn["audit"]) {
    neither += entry["direction"] == "???" && entry["year"] != 2255 ? 1 : 0;
  }
  expected["unknown-direction"] = neither;
  EXPECT_EQ(findings(worn), expected);
  EXPECT_EQ(findings(document["blocks"][0]).count("gone"), 0u) << "no capture before the first";
  const json& slots = worn["facts"]["slots"];
  EXPECT_EQ(slots["holding"], worn["audit"].size());
  EXPECT_EQ(
      slots["holding"].get<int>() + slots["empty"].get<int>() + slots["neverFilled"].get<int>(),
      512);
  EXPECT_EQ(slots["bytesFilled"], 2048) << "the two dumps of 1 KB each";

  Child summary({QUORVANE_CLI_PATH, "--read", ReportPath}, Scratch / "summary");
  const Finished words = summary.Wait();
  ASSERT_EQ(words.ExitStatus, 0) << words.Err;
  for (const char* text :
       {"3 slots read as erased memory (shown as entries of 2255); they are no events.",
        "2 entries are dated more than 24 hours after the capture.",
        "7 entries of the capture before are not in this one"}) {
    EXPECT_NE(words.Out.find(text), std::string::npos) << text << " in\n" << words.Out;
  }
}

TEST_F(ReportData, SchemaRejectsADocumentThatBreaksIt) {
  const std::string path = Scratch / "broken.json";
  std::ofstream(path) << R"({"kind": "quorvane-report", "schemaVersion": 1, "blocks": "none"})";
  Child check({"/usr/bin/python3", VALIDATOR_PATH, SCHEMA_PATH, path}, Scratch / "validate");
  EXPECT_NE(check.Wait().ExitStatus, 0) << "the validator must be able to fail";
}

}  // namespace
