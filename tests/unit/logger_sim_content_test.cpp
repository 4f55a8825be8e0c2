// The simulator's memory dumps, read back by the program, give exactly the memory it meant.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "capture/memory_image.h"
#include "tools/logger-sim/logger_content.h"
#include "tools/logger-sim/scenarios.h"

namespace {

using namespace loggersim;

// Splits the reply at CR or LF; the empty piece inside a CR LF pair is skipped. A line is loaded
// only when its end arrives, so text after the last line end would not reach the image.
void LoadDump(MemoryImageBytes& image, const std::string& reply) {
  std::string line;
  for (char c : reply) {
    if (c == '\r' || c == '\n') {
      if (!line.empty()) {
        EXPECT_EQ(LoadHexDumpLine(image, line.c_str()), 1) << line;
      }
      line.clear();
    } else {
      line.push_back(c);
    }
  }
}

// Both replies fill one zeroed image, so a byte that neither dump carries shows up wherever the
// memory is not zero.
TEST(LoggerSimContent, DumpsLoadIntoTheMemoryTheSimulatorHolds) {
  MemoryImageBytes image = {};
  LoadDump(image, Reply(Stage::MemoryLow));
  LoadDump(image, Reply(Stage::MemoryHigh));
  const auto memory = Memory();
  for (std::size_t address = 0; address < kMemoryBytes; ++address) {
    ASSERT_EQ(image[address], memory[address]) << "address " << address;
  }
}

TEST(LoggerSimContent, AuditLogHasTheCasesWorthShowing) {
  int in = 0, out = 0, other = 0, marked = 0;
  std::set<int> years;
  for (const AuditEntry& e : AuditEntries()) {
    // Entries of the marked year are counted apart and add to neither the directions nor the years
    // below.
    if (e.Year == kMarkedYear) {
      ++marked;
      continue;
    }
    years.insert(e.Year);
    (e.Direction == 'I' ? in : e.Direction == 'O' ? out : other)++;
  }
  EXPECT_GE(in + out + other, 30);
  EXPECT_GT(in, 0);
  EXPECT_GT(out, 0);
  EXPECT_GT(other, 0);
  EXPECT_GE(years.size(), 4u);
  EXPECT_GT(marked, 0);
  // These positions are fixed: an entry inserted earlier in the list would shift the pairs that
  // share a minute or a second.
  EXPECT_EQ(AuditEntries()[30].Minute, AuditEntries()[31].Minute);
  EXPECT_NE(AuditEntries()[30].Second, AuditEntries()[31].Second);
  EXPECT_EQ(AuditEntries()[40].Second, AuditEntries()[41].Second);
}

TEST(LoggerSimContent, EveryStageSaysWellOverAHundredCharacters) {
  for (const StageInfo& stage : Stages()) {
    std::size_t characters = 0;
    for (char c : Reply(stage.Id)) characters += c != '\r' && c != '\n';
    EXPECT_GT(characters, 150u) << stage.Name;
  }
}

// Line ends do not count towards the limit, so the cut text may be longer than keep.
TEST(LoggerSimContent, CutReplyKeepsExactlyTheCharactersAsked) {
  for (std::size_t keep : {0u, 1u, 99u, 100u, 101u}) {
    std::size_t characters = 0;
    const std::string cut = CutReply(Reply(Stage::Hardware), keep);
    for (char c : cut) characters += c != '\r' && c != '\n';
    EXPECT_EQ(characters, keep);
  }
}

}  // namespace
