/*
 * Runs the program's start-up on an argument text and checks what the recording backend kept of
 * it: captions, events and message boxes. That record is shared by the tests, so those that read
 * it reset it first. The port chosen from the text shows in the window caption and, in one test,
 * in the device name that is opened. One test builds the form itself and raises an exception in
 * its activation.
 */
#include "app/startup.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "app/argument_text.h"
#include "mainform/tform1.h"
#include "quorvane_version.h"
#include "tests/support/fake_comm_device.h"
#include "tests/support/recording_backend.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_folder.h"

namespace {

struct PortCase {
  std::string ArgumentText;
  int Port;
  const char* Com;  // what the caption shows after the title
};

class PortOption : public testing::TestWithParam<PortCase> {
 protected:
  void SetUp() override { ResetRecorded(); }
};

TEST_P(PortOption, SelectsThePortAndTheCaptionShowsIt) {
  RunWindowProgram(GetParam().ArgumentText);
  ASSERT_FALSE(Recorded().Captions.empty());
  EXPECT_EQ(Recorded().Captions.back(), std::string(kApplicationTitle) + " - " + GetParam().Com);
  // Starts at 1 because rows without an option, such as "/p3", expect the value to be left as it
  // was.
  int port = 1;
  FindPortOption(GetParam().ArgumentText, port);
  EXPECT_EQ(port, GetParam().Port);
}

// The port is the one character after the first "-p", as a signed char, less 48 (the code of '0'):
// 'A' is 65 and gives 17, \x80 is -128 and gives -176. With nothing after "-p" the terminating
// zero gives -48. Case matters, and the option counts even inside a word.
INSTANTIATE_TEST_SUITE_P(
    Table, PortOption,
    testing::Values(PortCase{"", 1, "COM1"}, PortCase{"-p3", 3, "COM3"},
                    PortCase{"-p12", 1, "COM1"}, PortCase{"-p0", 0, "COM0"},
                    PortCase{"-P3", 1, "COM1"}, PortCase{"/p3", 1, "COM1"},
                    PortCase{"-p2 -p5", 2, "COM2"}, PortCase{"report-p4.txt", 4, "COM4"},
                    PortCase{"-pA", 17, "COM17"}, PortCase{"x -p", -48, "COM-48"},
                    PortCase{"-p\x80", -176, "COM-176"}, PortCase{"-p\xff", -49, "COM-49"}));

// The program's name is left out and spaces inside an argument stay. This argv has no null at its
// end, so the count alone must bound the walk.
TEST(StartUp, JoinsPosixArgumentsWithSingleSpaces) {
  char program[] = "quorvane";
  char first[] = "a  b";
  char second[] = "-p7";
  char* argv[] = {program, first, second};
  EXPECT_EQ(JoinArguments(3, argv), "a  b -p7");
  EXPECT_EQ(JoinArguments(1, argv), "");
}

const std::string kCaptionOfCom3 = std::string(kApplicationTitle) + " - COM3";

TEST(StartUp, ShowComesBeforeActivateAndTheCaptionIsSetBeforeTheRun) {
  ResetRecorded();
  EXPECT_EQ(RunWindowProgram("-p3"), 0);
  const auto& events = Recorded().Events;
  const std::vector<std::string> expected = {"initialize", "show", "activate",
                                             "dialog:" + kCaptionOfCom3};
  EXPECT_EQ(events, expected);
  EXPECT_EQ(Recorded().Captions, std::vector<std::string>{kCaptionOfCom3});
}

TEST(StartUp, LaterActivationsStartNothing) {
  ResetRecorded();
  Recorded().ActivationsInRun = 3;
  RunWindowProgram("");
  int dialogs = 0;
  // Searching back from position 0 can match only at the start, so this counts the events that
  // begin with "dialog:".
  for (const auto& event : Recorded().Events) dialogs += event.rfind("dialog:", 0) == 0;
  EXPECT_EQ(dialogs, 1);
}

TEST(StartUp, TrailingOptionOpensPortTwoHundredEight) {
  ResetRecorded();
  ScopedFakeClock time;
  ScopedFakeDevices devices;
  const ScopedEnvironment configHome("XDG_CONFIG_HOME", "/nonexistent-quorvane-test");
  const ScratchFolder scratch("startup");
  Recorded().SaveAnswer = scratch / "report.txt";
  RunWindowProgram("-p");
  // Port -48 becomes 208 as an unsigned byte (256 - 48), and the ttyS names count from 0, hence
  // 207. The caption below still shows -48.
  EXPECT_EQ(devices.Opens["/dev/ttyS207"], 2) << "COM208: both names tried, neither opened";
  ASSERT_EQ(Recorded().Boxes.size(), 1u);
  EXPECT_EQ(Recorded().Boxes[0].Caption, std::string(kApplicationTitle) + " - COM-48");
  EXPECT_EQ(Recorded().Boxes[0].Flags, MB_ICONERROR | MB_OK);
}

TEST(StartUp, ExceptionsFromTheRunAreShownWithTheTitle) {
  ResetRecorded();
  Application->SetTitle(kApplicationTitle);
  TForm1 form(Application);
  // The exception must be caught inside the form's handling: if it left HandleActivate, the test
  // would fail before the box is checked.
  form.OnActivate = [](TObject*) { throw Exception("boom"); };
  form.HandleShow();
  form.HandleActivate();
  ASSERT_EQ(Recorded().Boxes.size(), 1u);
  EXPECT_EQ(Recorded().Boxes[0].Text, "boom");
  EXPECT_EQ(Recorded().Boxes[0].Caption, kApplicationTitle);
  EXPECT_EQ(Recorded().Boxes[0].Flags, MB_ICONERROR | MB_OK);
}

}  // namespace
