#include "mainform/tform1.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/port_words.h"
#include "capture/messages.h"
#include "capture/report_file.h"
#include "serial/comm.h"
#include "tests/support/fake_comm_device.h"
#include "tests/support/fake_logger.h"
#include "tests/support/recording_backend.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scoped_stop_request.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/whole_file.h"

namespace {

namespace fs = std::filesystem;

const std::string kDevice = "/test/logger";
// The day comes before the month. The time is the one the fake clock starts with, so a test that
// sets another time cannot use this header.
const std::string kHeader = "\r\nLogger Diagnostic Data 07\\03\\2024 09:05:03\r\n";
const std::string kAuditHeading = "\r\nAudit Log.\r\n";

class CaptureRun : public testing::Test {
 protected:
  // The file name has to be recorded before Run, as it is the answer the save dialog gives during
  // the activation.
  CaptureRun() {
    ResetRecorded();
    Application->SetTitle(kApplicationTitle);
    ReportPath = Folder / "report.txt";
    Devices.Add(kDevice, Wire);
    Form.SetDeviceName(kDevice);
    // The words for ports, as start-up gives the window them.
    Form.SetPortAdviser(PortAdviceFor);
    Recorded().SaveAnswer = ReportPath.string();
  }

  // The order matters: the activation runs the capture to its end, and the window must have been
  // shown before it.
  void Run() {
    Form.HandleShow();
    Form.HandleActivate();
  }

  // What a complete run of the default replies writes after the header.
  std::string AllReplyLines() const {
    std::string lines;
    for (const std::string& command : kLoggerCommands) lines += Logger.Replies.at(command);
    return lines;
  }

  // Label 0 holds the stage texts and label 1 the byte counts, each with its full history.
  std::vector<std::string> StatusTexts() const { return Recorded().LabelHistory[0]; }

  const ShownBox& OnlyBox() const {
    EXPECT_EQ(Recorded().Boxes.size(), 1u);
    return Recorded().Boxes.front();
  }

  // The order of these members is needed: the line reads the clock, the logger refers to the line
  // and to the device's settings, and the configuration folder lies inside the scratch folder. The
  // private configuration home keeps the user's own settings out of the runs.
  ScopedFakeClock Time;
  ScriptedLine Wire{Time.Fake};
  ScopedFakeDevices Devices;
  FakeLogger Logger{Wire, Devices.Settings[kDevice]};
  TForm1 Form{Application};
  ScratchFolder Scratch{"capture"};
  const fs::path& Folder = Scratch.Folder();
  ScopedEnvironment ConfigHome{"XDG_CONFIG_HOME", (Folder / "config").string()};
  fs::path ReportPath;
};

TEST_F(CaptureRun, CompleteRunWritesTheBlockAndSaysDone) {
  Run();
  EXPECT_EQ(ReadWholeFile(ReportPath), kHeader + AllReplyLines() + kAuditHeading);
  EXPECT_EQ(Logger.CommandTexts(), kLoggerCommands);
  // The seven commands in one string, with nothing sent between them. The carriage return belongs
  // to the second command.
  EXPECT_EQ(Wire.SentText(),
            "...PDAC...PDAH\r..000300PDADF..000310PDADF..0000PDAE3..0000PDARF"
            "..0071PDAD4");
  for (const auto& command : Logger.Commands) EXPECT_EQ(command.BaudRate, 9600u);
  const ShownBox& box = OnlyBox();
  EXPECT_EQ(box.Text, "Done.");
  EXPECT_EQ(box.Caption, kApplicationTitle);
  EXPECT_EQ(box.Flags, MB_ICONINFORMATION | MB_OK);
  EXPECT_TRUE(Form.CloseRequested());
  EXPECT_EQ(Form.Outcome(), CaptureOutcome::Complete);
  EXPECT_EQ(StatusTexts(),
            (std::vector<std::string>{"Reading PDAC (9600).", "Reading PDAH. (2/7)",
                                      "Reading Memory 0300 (3/7)", "Reading Memory 0310 (4/7)",
                                      "Reading EEPROM (5/7)", "Reading Registers. (6/7)",
                                      "Reading Data RAM. (7/7)"}));
}

TEST_F(CaptureRun, PortIsConfiguredForTheLogger) {
  Run();
  const DCB& dcb = Devices.Settings[kDevice];
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, comm::NOPARITY);
  EXPECT_EQ(dcb.StopBits, comm::ONESTOPBIT);
  EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
  EXPECT_EQ(dcb.fOutX, 0u);
  EXPECT_EQ(dcb.fDtrControl, comm::DTR_CONTROL_ENABLE);
  EXPECT_EQ(dcb.fRtsControl, comm::RTS_CONTROL_ENABLE);
  EXPECT_EQ(dcb.XonChar, 0x11) << "fields the run does not set keep the device's values";
}

TEST_F(CaptureRun, SilentAt9600FallsBackTo19200AndStaysThere) {
  Logger.AnswersAt = {19200};
  Run();
  // The first command goes out twice, at 9600 and again at 19200, and the six others once at the
  // speed that answered: 2 + 6 = 8.
  ASSERT_EQ(Logger.Commands.size(), 8u);
  EXPECT_EQ(Logger.Commands[0].BaudRate, 9600u);
  for (std::size_t i = 1; i < Logger.Commands.size(); ++i) {
    EXPECT_EQ(Logger.Commands[i].BaudRate, 19200u);
  }
  EXPECT_EQ(StatusTexts()[0], "Reading PDAC (9600).");
  EXPECT_EQ(StatusTexts()[1], "Reading PDAC (19200).");
  EXPECT_EQ(ReadWholeFile(ReportPath), kHeader + AllReplyLines() + kAuditHeading);
  EXPECT_EQ(OnlyBox().Text, "Done.");
}

TEST_F(CaptureRun, OneCharacterAt9600IsEnoughForTheFirstStage) {
  // The first stage needs only a single character to settle the speed, while the later required
  // stages need 100.
  Logger.Replies["...PDAC"] = "K\r\n";
  Run();
  EXPECT_EQ(Logger.Commands.size(), 7u);
  EXPECT_EQ(Logger.Commands[1].BaudRate, 9600u);
  EXPECT_EQ(OnlyBox().Text, "Done.");
}

TEST_F(CaptureRun, SilentAtBothSpeedsEndsWithTheLoggerError) {
  Logger.AnswersAt = {};
  Run();
  // Both are the first command, once at each speed; no later stage is tried.
  EXPECT_EQ(Logger.Commands.size(), 2u);
  const ShownBox& box = OnlyBox();
  // The message as it is; after an empty line, which device that was and how to pick another.
  EXPECT_EQ(box.Text.rfind(std::string(kLoggerError) + "\n\nThe device was " + kDevice + ".", 0),
            0u)
      << box.Text;
  EXPECT_NE(box.Text.find("quorvane-cli --map N DEVICE"), std::string::npos) << box.Text;
  EXPECT_EQ(box.Caption, std::string(kApplicationTitle) + " - COM1");
  EXPECT_EQ(box.Flags, MB_ICONERROR | MB_OK);
  EXPECT_EQ(ReadWholeFile(ReportPath), kHeader);
  EXPECT_TRUE(Form.CloseRequested());
  EXPECT_EQ(Form.Outcome(), CaptureOutcome::LoggerNotAnswering);
}

struct ShortStage {
  std::size_t Command;  // index into the logger's commands
  std::string Reply;
  bool Passes;
};

// Joins the fixture with a table row, so every row gets a fresh window, logger and report.
class RequiredStageRule : public CaptureRun, public testing::WithParamInterface<ShortStage> {};

TEST_P(RequiredStageRule, HundredCharactersPassNinetyNineFail) {
  const ShortStage& row = GetParam();
  const std::string& command = kLoggerCommands[row.Command];
  Logger.Replies[command] = row.Reply;
  Run();
  if (row.Passes) {
    EXPECT_EQ(OnlyBox().Text, "Done.");
    return;
  }
  EXPECT_EQ(OnlyBox().Text, kLoggerError);
  EXPECT_EQ(Logger.Commands.size(), row.Command + 1) << "no stage runs after the failing one";
  std::string expected = kHeader;
  // The failing stage counts too, hence the <=. No audit heading follows, as the section is
  // written only by a run that gets through.
  for (std::size_t i = 0; i <= row.Command; ++i) expected += Logger.Replies[kLoggerCommands[i]];
  EXPECT_EQ(ReadWholeFile(ReportPath), expected) << "the failing stage's own lines are kept";
}

// The sum over all lines counts, without line ends: 3 lines of 33 make 99 and fail, while 4 lines
// of 25 make 100 and pass even with empty lines around them. Commands 1, 4 and 6 are the status
// display's stages 2, 5 and 7.
INSTANTIATE_TEST_SUITE_P(Table, RequiredStageRule,
                         testing::Values(ShortStage{1, ReplyLines(1, 99), false},
                                         ShortStage{1, ReplyLines(1, 100), true},
                                         ShortStage{1, ReplyLines(3, 33), false},
                                         ShortStage{1, "\r\n\r\n" + ReplyLines(4, 25) + "\r\n",
                                                    true},
                                         ShortStage{4, ReplyLines(9, 11), false},
                                         ShortStage{6, ReplyLines(1, 99), false},
                                         ShortStage{6, ReplyLines(2, 50), true}));

TEST_F(CaptureRun, PortThatCannotBeOpenedLeavesTheHeaderOnly) {
  Devices.Busy[kDevice] = true;
  Run();
  const ShownBox& box = OnlyBox();
  EXPECT_EQ(box.Text.rfind(kPortOpenError, 0), 0u) << box.Text;
  EXPECT_NE(box.Text.find("busy"), std::string::npos) << "the system's reason follows";
  EXPECT_EQ(ReadWholeFile(ReportPath), kHeader);
  EXPECT_EQ(Form.Outcome(), CaptureOutcome::PortNotOpened);
  EXPECT_TRUE(Form.CloseRequested());
}

TEST_F(CaptureRun, ComPortNumberOpensBothDeviceNamesOfThatPort) {
  // An empty device name lets the port number decide. Number 3 becomes ttyS2, because the system
  // counts its ports from 0.
  Form.SetDeviceName("");
  Form.SetComPort(3);
  Devices.Add("/dev/ttyS2", Wire);
  // The logger judges the speed by the settings of the device it listens on, so it must follow the
  // line to the new name.
  Logger.ListenOn(Devices.Settings["/dev/ttyS2"]);
  Run();
  EXPECT_EQ(Devices.Opens["/dev/ttyS2"], 1) << "the second name is not tried after the first";
  EXPECT_EQ(OnlyBox().Text, "Done.");
}

TEST_F(CaptureRun, CancelledDialogCreatesNothingAndShowsNothing) {
  // An empty answer stands for a cancelled dialog.
  Recorded().SaveAnswer.clear();
  Run();
  EXPECT_FALSE(fs::exists(ReportPath));
  EXPECT_TRUE(Recorded().Boxes.empty());
  EXPECT_TRUE(Form.CloseRequested());
  EXPECT_TRUE(Logger.Commands.empty());
}

TEST_F(CaptureRun, ExistingReportIsAppendedToUntouched) {
  const std::string earlier = "earlier capture\r\nwith\0binary\xff bytes\n";
  std::ofstream(ReportPath, std::ios::binary) << earlier;
  Run();
  EXPECT_EQ(ReadWholeFile(ReportPath), earlier + kHeader + AllReplyLines() + kAuditHeading);
}

TEST_F(CaptureRun, ReportThatCannotBeOpenedIsReported) {
  // A folder under the report's name makes the open fail, and the run must end before it touches
  // the port.
  fs::create_directory(ReportPath);
  Run();
  const ShownBox& box = OnlyBox();
  EXPECT_EQ(box.Text.rfind(kReportOpenError, 0), 0u) << box.Text;
  EXPECT_EQ(box.Flags, MB_ICONERROR | MB_OK);
  EXPECT_EQ(Form.Outcome(), CaptureOutcome::ReportNotOpened);
  EXPECT_TRUE(Logger.Commands.empty());
  EXPECT_TRUE(fs::is_directory(ReportPath));
}

// Another capture (here a report file of this process's own) writing the chosen report: the
// report's error box says so, and not a byte is added, the header included.
TEST_F(CaptureRun, AReportThatAnotherCaptureIsWritingGetsNotAByte) {
  const std::string earlier = "\r\nLogger Diagnostic Data 07\\03\\2024 09:00:00\r\nREADY\r\n";
  std::ofstream(ReportPath, std::ios::binary) << earlier;
  ReportFile other;
  // The other report file stays open until the test ends, so it still holds the report during the
  // run.
  ASSERT_TRUE(other.Open(ReportPath.string())) << other.Failure();
  Run();
  const ShownBox& box = OnlyBox();
  EXPECT_EQ(box.Text.rfind(kReportOpenError, 0), 0u) << box.Text;
  EXPECT_NE(box.Text.find("another capture is writing this report"), std::string::npos) << box.Text;
  EXPECT_EQ(box.Flags, MB_ICONERROR | MB_OK);
  EXPECT_EQ(Form.Outcome(), CaptureOutcome::ReportNotOpened);
  EXPECT_TRUE(Logger.Commands.empty()) << "the port is not even opened";
  EXPECT_EQ(ReadWholeFile(ReportPath), earlier);
}

// Files of this process stop taking bytes past `size`, as on a full disk: a write beyond it
// fails (EFBIG, the signal ignored) until the limit is lifted again.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t size) {
    getrlimit(RLIMIT_FSIZE, &Before);
    OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = Before;
    limit.rlim_cur = size;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &Before);
    std::signal(SIGXFSZ, OldHandler);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit Before{};
  void (*OldHandler)(int) = SIG_DFL;
};

TEST_F(CaptureRun, ReportThatCannotBeWrittenStopsTheRun) {
  // The header goes in, the first reply line no longer.
  const ScopedFileSizeLimit full(kHeader.size() + 4);
  Run();
  const ShownBox& box = OnlyBox();
  EXPECT_EQ(box.Text.rfind(kReportWriteError, 0), 0u) << box.Text;
  EXPECT_EQ(Form.Outcome(), CaptureOutcome::ReportNotWritten);
  EXPECT_LE(Logger.Commands.size(), 1u);
  EXPECT_EQ(ReadWholeFile(ReportPath), kHeader) << "the line that failed is taken back";
}

// A device chosen in the save dialog (a terminal, /dev/null) gets not a byte: refused as any
// report that cannot be opened, before the port is opened.
TEST_F(CaptureRun, ADeviceAsTheReportIsRefusedBeforeThePortIsOpened) {
  for (const char* device : {"/dev/null", "/dev/full", "/dev/zero"}) {
    SCOPED_TRACE(device);
    ResetRecorded();
    Recorded().SaveAnswer = device;
    TForm1 form{Application};
    form.SetDeviceName(kDevice);
    form.HandleShow();
    form.HandleActivate();
    ASSERT_EQ(Recorded().Boxes.size(), 1u);
    const ShownBox& box = Recorded().Boxes.front();
    EXPECT_EQ(box.Text, std::string(kReportOpenError) + "\n\n" + device + ": a device, not a file");
    EXPECT_EQ(box.Flags, MB_ICONERROR | MB_OK);
    EXPECT_EQ(form.Outcome(), CaptureOutcome::ReportNotOpened);
  }
  EXPECT_TRUE(Logger.Commands.empty()) << "the port is not even opened";
}

TEST_F(CaptureRun, LostConnectionStopsAtOnceAndKeepsWhatArrived) {
  Logger.Replies["..000310PDADF"] = "0000 00 01\r\n0010 11 12 13\r\n0020 partial";
  // The first line is 12 bytes with its line end and the second 15, so 34 bytes leave 7 of the
  // third: "0020 pa". The report closes that piece with a line end of its own.
  Logger.HangUpAfter["..000310PDADF"] = 34;
  Run();
  const ShownBox& box = OnlyBox();
  EXPECT_EQ(box.Text.rfind(kLoggerError, 0), 0u);
  EXPECT_EQ(Form.Outcome(), CaptureOutcome::ConnectionLost);
  EXPECT_EQ(Logger.Commands.size(), 4u);
  std::string expected = kHeader;
  for (std::size_t i = 0; i < 3; ++i) expected += Logger.Replies[kLoggerCommands[i]];
  expected += "0000 00 01\r\n0010 11 12 13\r\n0020 pa\r\n";
  EXPECT_EQ(ReadWholeFile(ReportPath), expected);
}

TEST_F(CaptureRun, StopRequestEndsTheRunQuietlyAndKeepsWhatArrived) {
  ScopedStopRequest stop;
  // The logger's own handler is kept and called first, since it is what adds a finished command to
  // the list checked after it. The stop thus comes when the fourth command is complete, before any
  // of its reply is in the report.
  const auto logger = Wire.OnByte;
  Wire.OnByte = [&](unsigned char byte) {
    logger(byte);
    if (Logger.Commands.size() == 4) stop.Request(SIGTERM);
  };
  Run();
  EXPECT_TRUE(Recorded().Boxes.empty()) << "nobody is there to read a box";
  EXPECT_EQ(Form.Outcome(), CaptureOutcome::Stopped);
  EXPECT_TRUE(Form.CloseRequested());
  std::string expected = kHeader;
  for (std::size_t i = 0; i < 3; ++i) expected += Logger.Replies[kLoggerCommands[i]];
  EXPECT_EQ(ReadWholeFile(ReportPath), expected);
}

TEST_F(CaptureRun, ByteCountSaturatesInsteadOfOverflowing) {
  ASSERT_EQ(Form.Port.OpenDevice(kDevice.c_str(), 9600), 1);
  // The very first line of 40 characters would pass INT_MAX. The window's count stops there, while
  // the stage's own total, which decides whether it passes, is still the exact 120.
  Form.BytesRead = INT_MAX - 5;
  std::FILE* sink = std::fopen("/dev/null", "wb");
  const int total = Form.RunStage("Reading PDAC (9600).", "...PDAC", sink, nullptr);
  std::fclose(sink);
  EXPECT_EQ(total, 3 * 40);
  EXPECT_EQ(Form.BytesRead, INT_MAX);
  EXPECT_EQ(Recorded().LabelHistory[1].back(), std::to_string(INT_MAX) + " bytes read.");
}

// The stage table's operations as the window has them: a dump line into the window's own
// image, and the audit section onto the stream it is given.
TEST_F(CaptureRun, MemoryLineAndAuditLogWorkOnTheWindowsImageAndStream) {
  EXPECT_EQ(Form.LoadMemoryLine("0000 49 05 00 0C 1E 07 09 03 0B 15 41 00 01 FF E8 03", nullptr),
            1);
  // The short line returns 0, yet its three bytes do reach the image at 0010: they are the "abc"
  // at the end of the section below.
  EXPECT_EQ(Form.LoadMemoryLine("0010 61 62 63", nullptr), 0) << "no whole dump line";
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&text, &size);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(Form.WriteAuditLog(stream), 1);
  // The stream must be closed before text and size are read, as only then are they up to date. The
  // buffer is the caller's to free.
  std::fclose(stream);
  const std::string section(text, size);
  std::free(text);
  // Numbers of two bytes have the low byte first: 05 00 is 5 and E8 03 is 1000. The date is read
  // from 03 0B 15 as day 3, month 11, year 21, and the text is padded on the left to 16
  // characters.
  EXPECT_EQ(section,
            "\r\nAudit Log.\r\n2021-11-03 09:07In ,  5, 12,A,  0,  1,255,1000,"
            "             abc\r\n");
}

TEST_F(CaptureRun, ProgressCountsCharactersOfLinesNeverLineEnds) {
  Logger.Replies["...PDAC"] =
      std::string(10, 'a') + "\r\n\r\n" + std::string(20, 'b') + "\n" + std::string(5, 'c') + "\r";
  Run();
  const auto& counts = Recorded().LabelHistory[1];
  ASSERT_GE(counts.size(), 3u);
  // The lines hold 10, 20 and 5 characters, so the count goes 10, 30, 35. The empty line adds
  // nothing, and LF or CR alone ends a line as CR LF does.
  EXPECT_EQ(counts[0], "10 bytes read.");
  EXPECT_EQ(counts[1], "30 bytes read.");
  EXPECT_EQ(counts[2], "35 bytes read.");
  // The six other stages keep their default replies of 3 lines of 40 characters, 120 each.
  EXPECT_EQ(Form.BytesRead, 35 + 6 * 120);
  EXPECT_GE(Recorded().ProcessMessagesCalls, 3);
}

TEST_F(CaptureRun, EachLineIsOnDiskBeforeTheNextIsAwaited) {
  std::vector<std::string> seen;
  // The window handles its messages after each line, so reading the file at that moment shows what
  // has left the program's buffers by then.
  Recorded().OnProcessMessages = [&] { seen.push_back(ReadWholeFile(ReportPath)); };
  Run();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], kHeader + ReplyLines(1, 40));
  EXPECT_EQ(seen[1], kHeader + ReplyLines(2, 40));
}

TEST_F(CaptureRun, LongLineIsCutInTheReportButCountedInFull) {
  Logger.Replies["...PDAH\r"] = std::string(600, 'L') + "\r\n";
  Run();
  const std::string report = ReadWholeFile(ReportPath);
  // A line keeps at most 499 characters in the report, while the byte count takes all 600.
  EXPECT_NE(report.find("\r\n" + std::string(499, 'L') + "\r\n"), std::string::npos);
  EXPECT_EQ(report.find(std::string(500, 'L')), std::string::npos);
  EXPECT_EQ(Form.BytesRead, 600 + 6 * 120);
}

TEST_F(CaptureRun, LastLineCutOffBySilenceIsStillALine) {
  // The last piece has no line end. Silence ends the reply, and the piece is written as a line
  // with an end added before the audit section.
  Logger.Replies["..0071PDAD4"] = ReplyLines(2, 50) + "tail without end";
  Run();
  EXPECT_NE(ReadWholeFile(ReportPath).find("tail without end\r\n\r\nAudit Log."),
            std::string::npos);
}

TEST_F(CaptureRun, MemoryDumpsBecomeTheAuditSection) {
  Logger.Replies["..000300PDADF"] =
      "0000 49 05 00 0C 1E 07 09 03 0B 15 41 00 01 FF E8 03  I.....\r\n"
      "0010 61 62 63 00 00 00 00 00 00 00 00 00 00 00 00 00  abc\r\n" +
      ReplyLines(1, 60);
  Logger.Replies["..000310PDADF"] =
      "0020 4F FF FF 00 00 00 00 01 01 16 42 07 08 09 0C 00  O.....\r\n"
      "0030 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP\r\n";
  Run();
  const std::string report = ReadWholeFile(ReportPath);
  // An entry takes 32 bytes, 16 of fields and 16 of text, so the two dumps hold one each. 49 is
  // 'I' for In and 4F is 'O' for Out; FF FF is 65535 and the year 16 is hexadecimal for 22. The
  // later entry is listed first.
  const std::string expectedSection = kAuditHeading +
                                      "2022-01-01 00:00Out,65535,  0,B,  7,  8,  9, 12,"
                                      "ABCDEFGHIJKLMNOP\r\n"
                                      "2021-11-03 09:07In ,  5, 12,A,  0,  1,255,1000,"
                                      "             abc\r\n";
  ASSERT_GE(report.size(), expectedSection.size());
  EXPECT_EQ(report.substr(report.size() - expectedSection.size()), expectedSection);
}

TEST_F(CaptureRun, MemoryImageIsClearedAfterTheSecondStageOnly) {
  // Filled with a value other than 0, so that zeros afterwards can only come from the run itself.
  // The first stage's reply begins like a dump line for address 0000, which would show in byte 0
  // if it were taken as one.
  std::fill(std::begin(Form.MemoryImage), std::end(Form.MemoryImage), 0xEE);
  Logger.Replies["...PDAC"] = "0000 " + std::string(16 * 3, '1') + "\r\n" + ReplyLines(2, 50);
  Run();
  EXPECT_EQ(Form.MemoryImage[0], 0) << "lines of stage 1 never reach the memory image";
  EXPECT_EQ(Form.MemoryImage[kMemoryImageBytes - 1], 0);
}

TEST_F(CaptureRun, HeaderIsInUtcWithBackslashes) {
  Time.Fake.Utc = {2024, 12, 31, 23, 59, 59};
  Run();
  // The header is 46 bytes long: 2 for the line end before it, 23 for the title with its space, 19
  // for the date and time, and 2 for the last line end.
  EXPECT_EQ(ReadWholeFile(ReportPath).substr(0, 46),
            "\r\nLogger Diagnostic Data 31\\12\\2024 23:59:59\r\n");
}

TEST_F(CaptureRun, TwoRunsOnOneFileGiveTwoBlocks) {
  Run();
  // A new window is needed, because one that has already run ignores further activations.
  TForm1 second(Application);
  second.SetDeviceName(kDevice);
  second.HandleShow();
  second.HandleActivate();
  const std::string block = kHeader + AllReplyLines() + kAuditHeading;
  EXPECT_EQ(ReadWholeFile(ReportPath), block + block);
}

TEST_F(CaptureRun, ActivationsAndCloseRequestsDuringTheRunStartNothingNew) {
  // Presses the close button while the capture is running; neither that nor the activation after
  // it may cut the capture short or repeat it.
  Recorded().CloseButtonDuringRun = true;
  Run();
  Form.HandleActivate();
  EXPECT_EQ(Logger.Commands.size(), 7u) << "one capture only";
  EXPECT_EQ(OnlyBox().Text, "Done.") << "the run goes on to its end";
}

TEST_F(CaptureRun, StagesTakeTheirPacingAndSilence) {
  const auto start = Time.Fake.Tick;
  Run();
  // Every command byte more than 100 ms after the previous, and seven silences over 2 s.
  std::uint32_t commandBytes = 0;
  for (const auto& command : kLoggerCommands) {
    commandBytes += static_cast<std::uint32_t>(command.size());
  }
  // The commands have 74 bytes together, so the bound is 74 * 100 + 7 * 2000 = 21,400 ms of
  // simulated time.
  EXPECT_GT(Time.Fake.Tick - start, commandBytes * 100 + 7 * 2000);
}

}  // namespace
