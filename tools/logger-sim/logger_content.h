// What the simulated logger holds and says: its memory with the audit log, and the reply of
// every command of the capture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace loggersim {

inline constexpr std::size_t kMemoryBytes = 16384;
inline constexpr std::size_t kRecordBytes = 32;
// The audit log fills the first 64 slots; the two memory commands dump 0x0000-0x03FF and
// 0x0400-0x07FF.
inline constexpr std::size_t kAuditLogSlots = 64;
inline constexpr std::uint16_t kFirstDumpStart = 0x0000;
inline constexpr std::uint16_t kSecondDumpStart = 0x0400;
inline constexpr std::size_t kDumpBytes = 0x0400;

struct AuditEntry {
  std::size_t Slot;
  char Direction;
  std::uint16_t Word1;
  std::uint8_t Byte3;
  int Year;  // full year, or 0 for a cleared slot; kMarkedYear marks a slot as unused
  int Month, Day, Hour, Minute, Second;
  char Char10;
  std::uint8_t Byte11, Byte12, Byte13;
  std::uint16_t Word14;
  std::string Text;
};

// A slot marked unused carries this year byte ('-').
inline constexpr int kMarkedYear = -1;

enum class Stage { Identify, Hardware, MemoryLow, MemoryHigh, Eeprom, Registers, DataRam };
inline constexpr std::size_t kStageCount = 7;

struct StageInfo {
  Stage Id;
  const char* Name;     // for --stage
  const char* Command;  // the bytes that ask for it
};

const std::array<StageInfo, kStageCount>& Stages();
// The stage named by its name or its number (1 to 7); false when there is none.
bool FindStage(const std::string& nameOrNumber, Stage& stage);

// Slots 5 to 19 are empty: room for entries the logger logs after its usual ones.
inline constexpr std::size_t kFirstFreeSlot = 5;
inline constexpr std::size_t kMostExtraEntries = 15;

// The audit log the simulated logger holds, in slot order, with `extra` entries newer than
// all the others (at most 15).
std::vector<AuditEntry> AuditEntries(std::size_t extra = 0);
// Its memory: the audit entries in their slots, the rest zero. A `worn` memory shows what a
// logger in need of a visit holds: three of its oldest slots erased (all 0xFF), an entry of
// month 13, two of 2099 and a repeated entry, each in the place of an entry it held before.
std::array<std::uint8_t, kMemoryBytes> Memory(std::size_t extra = 0, bool worn = false);

// One hex-dump line: four-digit address, sixteen values, and a column of printable characters.
std::string DumpLine(const std::array<std::uint8_t, kMemoryBytes>& memory, std::uint16_t address);

// The reply to a stage's command, byte for byte, line ends included; `extra` entries newer
// than the usual ones in the memory it dumps, and the memory `worn` when asked.
std::string Reply(Stage stage, std::size_t extra = 0, bool worn = false);

// Replies with noise on the line: NUL bytes, lone CRs, empty lines, bytes 0x80-0xFF, an
// overlong line, and a last line without a line end.
std::string NoisyReply(Stage stage);

// The reply cut to `characters` characters (line ends do not count), each line kept whole
// up to the cut and ended as before.
std::string CutReply(const std::string& reply, std::size_t characters);

}  // namespace loggersim
