// The capture engine on its own: no window, no message box; what the run did comes back as
// its result, its status lines and what the observer was told.
#include "capture/capture_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "capture/capture_run.h"
#include "capture/messages.h"
#include "report_data/capture_record.h"
#include "serial/commport.h"
#include "tests/support/fake_comm_device.h"
#include "tests/support/fake_logger.h"
#include "tests/support/recording_backend.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/whole_file.h"

namespace {

namespace fs = std::filesystem;

// Runs a CaptureEngine against a simulated logger on a scripted serial line in fake time, and
// checks its result, the report file, what listeners heard and which devices stayed open. The
// fixture ties the parts together: Devices offers Wire under kDevice, Logger answers on Wire, and
// the engine works on the Port, Memory and BytesRead that the fixture owns. A test sets
// Logger.AnswersAt or Logger.Replies first, then captures. Some tests capture more than once with
// the same engine, so options and listeners set earlier are still in place.
const std::string kDevice = "/test/logger";

// What a listener is told: each stage's status text and the count after each line.
class RecordedEvents final : public CaptureObserver {
 public:
  // Status and Rows grow together, one entry for each stage started, so equal indexes belong to
  // the same stage.
  void StageStarted(const CaptureStage& stage, std::uint32_t /*baudRate*/) override {
    Status.emplace_back(stage.StatusText);
    Rows.push_back(TableRowOf(stage));
  }
  // The value is the running total, not the size of one line, so the last entry is the count for
  // the whole run.
  void BytesRead(int total) override { Counts.push_back(total); }
  std::vector<std::string> Status;
  std::vector<std::optional<std::size_t>> Rows;
  std::vector<int> Counts;
};

// Members are built in the order declared, and later ones take earlier ones: Wire needs Time,
// Logger needs Wire and Devices, ReportPath needs Scratch, and Run refers to Port, Memory and
// BytesRead. Run is last so that it is destroyed first, while all it refers to still exists. Keep
// this order when adding a member.
class Engine : public testing::Test {
 protected:
  Engine() {
    // The recording is shared by the whole process; without this, boxes from an earlier test would
    // fail the checks that none were shown.
    ResetRecorded();
    Devices.Add(kDevice, Wire);
    Run.AddListener(Lines);
  }

  CaptureResult Capture() {
    return Run.Capture(ResolvedDevice::Named(kDevice), ReportPath.string());
  }

  // Empty for a missing report as well as for an empty one, so a test that must tell them apart
  // asks the file system.
  std::string Report() const { return ReadWholeFile(ReportPath); }

  ScopedFakeClock Time;
  ScriptedLine Wire{Time.Fake};
  ScopedFakeDevices Devices;
  FakeLogger Logger{Wire, Devices.Settings[kDevice]};
  ScratchFolder Scratch{"engine"};
  // Points the configuration folder into the scratch folder, so the settings of whoever runs the
  // tests play no part. It is put back before the folder is removed.
  ScopedEnvironment ConfigHome{"XDG_CONFIG_HOME", (Scratch.Folder() / "config").string()};
  fs::path ReportPath = Scratch.Folder() / "report.txt";
  COMMPORT Port;
  MemoryImageBytes Memory = {};
  int BytesRead = 0;
  RecordedEvents Lines;
  CaptureEngine Run{Port, Memory, BytesRead};
};

TEST_F(Engine, CompleteRunNeedsNoWindowAndShowsNothing) {
  const CaptureResult result = Capture();
  EXPECT_EQ(result.Outcome, CaptureOutcome::Complete);
  EXPECT_TRUE(result.Message.empty());
  EXPECT_TRUE(Recorded().Boxes.empty()) << "message boxes are the window's business";
  EXPECT_TRUE(Recorded().LabelHistory[0].empty());
  EXPECT_EQ(Lines.Status.size(), 7u);
  EXPECT_EQ(Lines.Status.front(), "Reading PDAC (9600).");
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(Lines.Rows, (std::vector<std::optional<std::size_t>>{0, 2, 3, 4, 5, 6, 7}))
      << "the rows of the table, the fallback's skipped";
  EXPECT_EQ(Lines.Counts.back(), 840);
  EXPECT_EQ(Report().find("\r\nLogger Diagnostic Data "), 0u);
  EXPECT_NE(Report().find("\r\n\r\nAudit Log.\r\n"), std::string::npos);
}

TEST_F(Engine, FailureComesBackWithItsMessageAndReason) {
  // With no baud rate in the set, the logger answers at none, so every try goes unanswered.
  Logger.AnswersAt = {};
  const CaptureResult result = Capture();
  EXPECT_EQ(result.Outcome, CaptureOutcome::LoggerNotAnswering);
  EXPECT_EQ(result.Message, kLoggerError);
  EXPECT_EQ(result.Reason, "") << "no adviser: nothing to add";
  // Set only after the first run, so the same failure is seen without an adviser and then with
  // one. The message stays; only the reason is added.
  Run.SetPortAdviser([](const ResolvedDevice& port) { return "ports beside " + port.Text; });
  const CaptureResult advised = Capture();
  EXPECT_EQ(advised.Reason, "ports beside " + kDevice) << "the caller's words about the ports";
  EXPECT_EQ(advised.Text(), advised.Message + "\n\n" + advised.Reason);
  EXPECT_TRUE(Recorded().Boxes.empty());
}

TEST_F(Engine, ReportThatCannotBeOpenedEndsBeforeThePort) {
  // A directory in the report's place can't be opened for writing even by root, whom file
  // permissions would not stop.
  fs::create_directory(ReportPath);
  const CaptureResult result = Capture();
  EXPECT_EQ(result.Outcome, CaptureOutcome::ReportNotOpened);
  EXPECT_EQ(result.Message, kReportOpenError);
  EXPECT_EQ(Devices.Opens[kDevice], 0);
}

// The record learns stage numbers, verdicts and the memory from what the engine tells it.
TEST_F(Engine, ObserverIsToldStagesVerdictsAndMemory) {
  // The first stage starts at 9600, which goes unanswered here, so the engine falls back to 19200
  // and stage 1 is recorded twice.
  Logger.AnswersAt = {19200};
  // The first line carries sixteen bytes after its 0000; they come back below as one filled block
  // from 0, written as 32 hex digits without spaces.
  Logger.Replies["..000300PDADF"] =
      "0000 49 05 00 0C 1E 07 09 03 0B 15 41 00 01 FF E8 03\r\n" + ReplyLines(2, 60);
  CaptureRecord record(ResolvedDevice::OfComNumber(1));
  // The record joins Lines as a second listener. It is a local and is gone before Run is, so no
  // capture may follow once it leaves scope.
  Run.AddListener(record);
  EXPECT_EQ(Capture().Outcome, CaptureOutcome::Complete);
  const nlohmann::json json = nlohmann::json::parse(record.Text());
  const auto& stages = json["stages"];
  // Eight entries for seven stages, the extra one being the failed first try. Asserted because the
  // loop indexes numbers, which holds eight.
  ASSERT_EQ(stages.size(), 8u);
  const std::vector<int> numbers = {1, 1, 2, 3, 4, 5, 6, 7};
  for (std::size_t i = 0; i < stages.size(); ++i) EXPECT_EQ(stages[i]["stage"], numbers[i]);
  EXPECT_EQ(stages[0]["result"], "no-answer");
  EXPECT_EQ(stages[1]["result"], "passed");
  EXPECT_EQ(stages[1]["baudRate"], 19200);
  const auto& filled = json["memory"]["filled"];
  ASSERT_EQ(filled.size(), 1u);
  EXPECT_EQ(filled[0]["start"], 0);
  EXPECT_EQ(filled[0]["hex"], "4905000C1E0709030B15410001FFE803");
  EXPECT_EQ(json["outcome"]["result"], "complete");
}

// On the caller's engine (the window's): the caller's port stays open for its owner to close.
TEST_F(Engine, RunOnTheCallersEngineLeavesItsPortOpen) {
  const CaptureResult result = RunCapture(
      {ResolvedDevice::Named(kDevice), ReportPlace::At(ReportPath.string()), {}, {}}, Run);
  EXPECT_EQ(result.Outcome, CaptureOutcome::Complete);
  EXPECT_EQ(result.Device.Text, kDevice);
  // A finished run doesn't close the port; the device count drops to 0 only after the Close()
  // below.
  EXPECT_EQ(Port.IsOpen(), 1);
  EXPECT_EQ(Devices.LiveDevices, 1);
  EXPECT_EQ(BytesRead, 840) << "the caller's count";
  Port.Close();
  EXPECT_EQ(Devices.LiveDevices, 0);
}

// A call may bring nothing: its block begins with the logger's first line, so that a try
// without one leaves the report byte for byte as it was; a port's block keeps its order.
TEST_F(Engine, ABlockBegunWithTheFirstLineIsWrittenOnlyOnceTheLoggerSpeaks) {
  const std::string before = "\r\nLogger Diagnostic Data 01\\01\\2024 00:00:00\r\nearlier\r\n";
  struct Case {
    const char* What;
    std::string Device;
    std::set<std::uint32_t> AnswersAt;
    CaptureOutcome Outcome;
  };
  // "/test/gone" was never added to Devices, so opening it fails although the logger would answer
  // at 9600. The second case opens the port and then hears nothing.
  const std::vector<Case> cases = {
      {"the link not opened", "/test/gone", {9600}, CaptureOutcome::PortNotOpened},
      {"a logger that says nothing", kDevice, {}, CaptureOutcome::LoggerNotAnswering},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Written afresh for each case, since the second capture below adds a header to it. The
    // temporary stream closes at the end of the statement, before the engine opens the file.
    std::ofstream(ReportPath, std::ios::binary | std::ios::trunc) << before;
    Logger.AnswersAt = c.AnswersAt;
    Run.BeginTheBlockWithTheFirstLine(true);
    EXPECT_EQ(Run.Capture(ResolvedDevice::Named(c.Device), ReportPath.string()).Outcome, c.Outcome);
    EXPECT_EQ(Report(), before);
    // The option stays as set from one capture to the next, so it is switched explicitly each
    // time.
    Run.BeginTheBlockWithTheFirstLine(false);
    EXPECT_EQ(Run.Capture(ResolvedDevice::Named(c.Device), ReportPath.string()).Outcome, c.Outcome);
    // Found at position 0, the old text is still whole and the new header follows it directly.
    EXPECT_EQ(Report().find(before + "\r\nLogger Diagnostic Data 07\\03\\2024 09:05:03\r\n"), 0u)
        << "a port's header before the port";
  }
  // Where there was no report, there is none.
  fs::remove(ReportPath);
  Run.BeginTheBlockWithTheFirstLine(true);
  EXPECT_EQ(Run.Capture(ResolvedDevice::Named("/test/gone"), ReportPath.string()).Outcome,
            CaptureOutcome::PortNotOpened);
  EXPECT_FALSE(fs::exists(ReportPath));
  Run.BeginTheBlockWithTheFirstLine(false);
  // The last case above left the set empty; without this the logger would stay silent and both
  // captures below would fail.
  Logger.AnswersAt = {9600};
  std::ofstream(ReportPath, std::ios::binary | std::ios::trunc) << before;
  EXPECT_EQ(Capture().Outcome, CaptureOutcome::Complete);
  const std::string ordinary = Report();
  // Back to the same starting text, so the two reports can differ only through the option. The
  // header's date and time come out equal because the clock is a fake one.
  std::ofstream(ReportPath, std::ios::binary | std::ios::trunc) << before;
  Run.BeginTheBlockWithTheFirstLine(true);
  EXPECT_EQ(Capture().Outcome, CaptureOutcome::Complete);
  EXPECT_EQ(Report(), ordinary) << "the same block, begun with its first line";
}

}  // namespace
