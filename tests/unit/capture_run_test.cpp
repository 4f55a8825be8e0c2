// A capture run from a resolved device: the channel it makes, the device its result names.
#include "capture/capture_run.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_stages.h"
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

}  // namespace
