// A capture run from a resolved device: the channel it makes, the device its result names.
#include "capture/capture_run.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_stages.h"
#include "capture/messages.h"
#include "platform/folder.h"
#include "platform/report_open.h"
#include "report_data/capture_record.h"
#include "tests/support/fake_comm_device.h"
#include "tests/support/fake_logger.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/whole_file.h"

namespace {

const std::string kDevice = "/test/logger";

// What a listener is told: each stage's status text and the count after each line.
class RecordedEvents final : public CaptureObserver {
 public:
  void StageStarted(const CaptureStage& stage, std::uint32_t /*baudRate*/) override {
    Status.emplace_back(stage.StatusText);
    Rows.push_back(TableRowOf(stage));
  }
  void BytesRead(int total) override { Counts.push_back(total); }
  std::vector<std::string> Status;
  std::vector<std::optional<std::size_t>> Rows;
  std::vector<int> Counts;
};

// The capture run on a channel of its own: its device from the opener it is given (nothing is
// installed), the device named in the result, the channel closed when it returns.
TEST(RunCapture, OnItsOwnChannelNamesTheDeviceAndClosesIt) {
  ScopedFakeClock time;
  ScriptedLine wire{time.Fake};
  FakeDevices devices;
  devices.Add(kDevice, wire);
  FakeLogger logger{wire, devices.Settings[kDevice]};
  ScratchFolder scratch{"run"};
  RecordedEvents lines;
  const std::string report = (scratch.Folder() / "report.txt").string();
  const CaptureResult result = RunCapture(
      {ResolvedDevice::Named(kDevice), ReportPlace::At(report), {&lines}, {}}, devices.Opener());
  EXPECT_EQ(result.Outcome, CaptureOutcome::Complete);
  EXPECT_EQ(result.Device.Text, kDevice);
  EXPECT_EQ(devices.Opens[kDevice], 1);
  EXPECT_EQ(devices.LiveDevices, 0) << "closed";
  EXPECT_EQ(lines.Status.size(), 7u);
  EXPECT_NE(ReadWholeFile(report).find("\r\nAudit Log.\r\n"), std::string::npos);
  // A port that does not open: no device to name.
  const CaptureResult absent = RunCapture(
      {ResolvedDevice::Named("/test/absent"), ReportPlace::At(report), {}, {}}, devices.Opener());
  EXPECT_EQ(absent.Outcome, CaptureOutcome::PortNotOpened);
  EXPECT_EQ(absent.Device.Text, "");
}

// A capture's record names its port by the number or the device it was given.
TEST(RunCapture, APortIsLabelledByItsNumberOrItsDevice) {
  const auto port = [](const ResolvedDevice& device) {
    return nlohmann::json::parse(CaptureRecord(device).Text())["port"];
  };
  EXPECT_EQ(port(ResolvedDevice::OfComNumber(3)), "COM3");
  EXPECT_EQ(port(ResolvedDevice::Named("rfc2217://host:4001")), "rfc2217://host:4001");
}

// A disk that writes nothing through and says so where it is told to fail, and notes each
// sync in `Events` beside what the listeners are told.
class FailingDisk final : public ReportDisk {
 public:
  enum class Fails { Nothing, Report, Entry };
  FailingDisk(Fails fails, std::vector<std::string>& events) : Where(fails), Events(events) {
    InstallReportDisk(this);
  }
  ~FailingDisk() override { InstallReportDisk(nullptr); }
  FailingDisk(const FailingDisk&) = delete;
  FailingDisk& operator=(const FailingDisk&) = delete;

  bool SyncReport(std::FILE* /*stream*/, std::string& reason) override {
    return Noted("report synced", Fails::Report, reason);
  }
  bool SyncEntryAt(const std::string& path, std::FILE* /*stream*/, std::string& reason) override {
    EntryPath = path;
    return Noted("entry synced", Fails::Entry, reason);
  }
  bool SyncEntryIn(const FolderHandle& folder, std::FILE* /*stream*/,
                   std::string& reason) override {
    EntryPath = folder.Path();
    return Noted("entry synced", Fails::Entry, reason);
  }

  std::string EntryPath;

 private:
  bool Noted(const char* event, Fails failing, std::string& reason) {
    Events.emplace_back(event);
    if (Where != failing) return true;
    reason = "Input/output error";
    return false;
  }

  Fails Where;
  std::vector<std::string>& Events;
};

// When the run is said to have ended, and how.
class EndOfRun final : public CaptureObserver {
 public:
  explicit EndOfRun(std::vector<std::string>& events) : Events(events) {}
  void RunEnded(const CaptureResult& result) override {
    Events.emplace_back("ended");
    Outcome = result.Outcome;
  }
  std::vector<std::string>& Events;
  CaptureOutcome Outcome = CaptureOutcome::Stopped;
};

struct SyncCase {
  const char* Name;
  FailingDisk::Fails Fails;
  bool InHeldFolder;
  CaptureOutcome Expected;
};

class SyncOfTheReport : public ::testing::TestWithParam<SyncCase> {};

// A capture is told complete (to its listeners, the record, the collection, and by its result)
// only after its report, and the entry of the new file in its folder, are on the disk; a sync
// that fails is a report that could not be written, never a complete capture.
TEST_P(SyncOfTheReport, ComesBeforeTheEndAndAFailureIsNoCompleteCapture) {
  const SyncCase& given = GetParam();
  ScopedFakeClock time;
  ScriptedLine wire{time.Fake};
  FakeDevices devices;
  devices.Add(kDevice, wire);
  FakeLogger logger{wire, devices.Settings[kDevice]};
  ScratchFolder scratch{"sync"};
  FolderHandle folder;
  std::string reason;
  ASSERT_TRUE(FolderHandle::Open(scratch.Folder().string(), folder, reason)) << reason;
  std::vector<std::string> events;
  FailingDisk disk(given.Fails, events);
  EndOfRun end(events);
  const std::string path = scratch / "report.txt";
  const ReportPlace place =
      given.InHeldFolder ? ReportPlace::In(folder, "report.txt") : ReportPlace::At(path);
  const CaptureResult result =
      RunCapture({ResolvedDevice::Named(kDevice), place, {&end}, {}}, devices.Opener());
  EXPECT_EQ(result.Outcome, given.Expected);
  EXPECT_EQ(end.Outcome, given.Expected);
  const std::vector<std::string> untilTheFailure =
      given.Fails == FailingDisk::Fails::Report
          ? std::vector<std::string>{"report synced", "ended"}
          : std::vector<std::string>{"report synced", "entry synced", "ended"};
  EXPECT_EQ(events, untilTheFailure);
  EXPECT_EQ(disk.EntryPath, given.Fails == FailingDisk::Fails::Report ? ""
                            : given.InHeldFolder                      ? scratch.Folder().string()
                                                                      : path);
  if (given.Expected == CaptureOutcome::ReportNotWritten) {
    EXPECT_EQ(result.Message, kReportWriteError);
    EXPECT_NE(result.Reason.find("report.txt"), std::string::npos) << result.Reason;
    EXPECT_NE(result.Reason.find("Input/output error"), std::string::npos) << result.Reason;
  }
  // The report keeps what the logger sent: only the promise that it is on the disk failed.
  EXPECT_NE(ReadWholeFile(path).find("\r\nAudit Log.\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    ByPlaceAndFailure, SyncOfTheReport,
    ::testing::Values(
        SyncCase{"AtAPath", FailingDisk::Fails::Nothing, false, CaptureOutcome::Complete},
        SyncCase{"InAHeldFolder", FailingDisk::Fails::Nothing, true, CaptureOutcome::Complete},
        SyncCase{"ReportFailsAtAPath", FailingDisk::Fails::Report, false,
                 CaptureOutcome::ReportNotWritten},
        SyncCase{"ReportFailsInAHeldFolder", FailingDisk::Fails::Report, true,
                 CaptureOutcome::ReportNotWritten},
        SyncCase{"EntryFailsAtAPath", FailingDisk::Fails::Entry, false,
                 CaptureOutcome::ReportNotWritten},
        SyncCase{"EntryFailsInAHeldFolder", FailingDisk::Fails::Entry, true,
                 CaptureOutcome::ReportNotWritten}),
    [](const ::testing::TestParamInfo<SyncCase>& row) { return std::string(row.param.Name); });

// The folder's entry is synced for a report the capture may have made (one that began empty),
// not again for each capture appended to it: that costs a second sync a capture for nothing.
TEST(SyncOfTheReport, TheFolderOnlyForAReportThatBeganEmpty) {
  ScopedFakeClock time;
  ScriptedLine wire{time.Fake};
  FakeDevices devices;
  devices.Add(kDevice, wire);
  FakeLogger logger{wire, devices.Settings[kDevice]};
  ScratchFolder scratch{"sync"};
  std::vector<std::string> events;
  FailingDisk disk(FailingDisk::Fails::Nothing, events);
  const std::string path = scratch / "report.txt";
  ASSERT_EQ(
      RunCapture({ResolvedDevice::Named(kDevice), ReportPlace::At(path), {}, {}}, devices.Opener())
          .Outcome,
      CaptureOutcome::Complete);
  EXPECT_EQ(events, (std::vector<std::string>{"report synced", "entry synced"}));
  events.clear();
  ASSERT_EQ(
      RunCapture({ResolvedDevice::Named(kDevice), ReportPlace::At(path), {}, {}}, devices.Opener())
          .Outcome,
      CaptureOutcome::Complete);
  EXPECT_EQ(events, (std::vector<std::string>{"report synced"}));
}

}  // namespace
