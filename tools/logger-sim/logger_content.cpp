/*
 * Makes up the data the simulated logger sends, without any randomness, so that runs can be
 * compared. MakeAuditEntries builds the basic audit log, AuditEntries adds newer entries, Memory
 * packs them into records and Wear damages some of these. Reply picks the text for a stage, with
 * DumpRange and DumpLine making the hex dumps; NoisyReply and CutReply make awkward variants of a
 * reply. Wear patches records by byte offset, so it must follow any change to the layout in
 * Memory.
 */
#include "tools/logger-sim/logger_content.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace loggersim {

namespace {

constexpr std::size_t kFirstChronologicalSlot = 20;
constexpr int kChronologicalEntries = 46;

// The longest text, TAMPER SWITCH 01, fills the 16-byte field of a record exactly and is stored
// without a zero behind it.
const char* const kEventTexts[] = {
    "POWER ON",     "POWER OFF",       "DOOR OPEN",     "DOOR CLOSED",    "CAL CH1 OK",
    "USER LOGIN",   "USER LOGOUT",     "BATTERY LOW",   "CONFIG CHANGED", "CLOCK SET",
    "DOWNLOAD",     "ALARM HI CH3",    "ALARM CLEARED", "SENSOR FAULT 2", "FIRMWARE 4.17",
    "MEMORY CLEAR", "TAMPER SWITCH 01"};
const char kDirections[] = {'I', 'O', 'I', 'O', 'E', 'I', 'O', 'S', 'I', 'O', 'i'};

void CopyTimeStamp(const AuditEntry& from, AuditEntry& to) {
  to.Year = from.Year;
  to.Month = from.Month;
  to.Day = from.Day;
  to.Hour = from.Hour;
  to.Minute = from.Minute;
  to.Second = from.Second;
}

std::vector<AuditEntry> MakeAuditEntries() {
  std::vector<AuditEntry> entries;
  // A ring buffer that has wrapped: the oldest entry sits in slot 20, the newest in slot 1.
  int year = 2019;
  int month = 3;
  int day = 14;
  for (int i = 0; i < kChronologicalEntries; ++i) {
    AuditEntry e{};
    // The index in the vector is age, not slot: entries[0] is the oldest and sits in slot 20.
    e.Slot = (kFirstChronologicalSlot + static_cast<std::size_t>(i)) % kAuditLogSlots;
    e.Direction = kDirections[i % sizeof kDirections];
    // Every seventh entry, from i = 3 on, has the largest value of the field; the others stay
    // below 1500.
    e.Word1 = static_cast<std::uint16_t>(i % 7 == 3 ? 65535 : (i * 137) % 1500);
    e.Byte3 = static_cast<std::uint8_t>((i * 29) % 256);
    e.Year = year;
    e.Month = month;
    e.Day = day;
    e.Hour = (i * 5 + 7) % 24;
    e.Minute = (i * 17) % 60;
    e.Second = (i * 23) % 60;
    e.Char10 = static_cast<char>('A' + i % 26);
    e.Byte11 = static_cast<std::uint8_t>(i);
    e.Byte12 = static_cast<std::uint8_t>(255 - i);
    e.Byte13 = static_cast<std::uint8_t>((i * 7) % 100);
    e.Word14 = static_cast<std::uint16_t>(i * 1111);
    e.Text = kEventTexts[i % (sizeof kEventTexts / sizeof kEventTexts[0])];
    entries.push_back(e);
    // One to two months between entries: six years in all.
    day = 1 + (i * 7 + 13) % 28;
    // The month moves on with each entry, so the order holds whatever the day, and days stay
    // within 1 to 28, valid in every month. The 45 steps between entries, 15 of them of two
    // months, make 60 months: from March 2019 to March 2024, before the June 2024 of the extra
    // entries.
    month += i % 3 == 0 ? 2 : 1;
    if (month > 12) {
      month -= 12;
      ++year;
    }
  }
  // Two entries in the same minute, seconds apart, and two with identical time stamps.
  CopyTimeStamp(entries[30], entries[31]);
  // Set after the copy, which would overwrite the second; the two entries end up 45 seconds apart.
  entries[30].Second = 2;
  entries[31].Second = 47;
  CopyTimeStamp(entries[40], entries[41]);
  entries[40].Text = "SAME STAMP 1ST";
  entries[41].Text = "SAME STAMP";

  // Slots the logger has released: marked with year '-' but still holding old bytes.
  for (std::size_t slot = 2; slot <= 4; ++slot) {
    // The index is age here, so slot 2 gets the old bytes of entries[2], whose own record stays in
    // slot 22.
    AuditEntry marked = entries[slot];
    marked.Slot = slot;
    marked.Year = kMarkedYear;
    marked.Text = "RELEASED";
    entries.push_back(marked);
  }
  // Slots 5 to 19 are empty (all zero).
  return entries;
}

// Low byte first whatever the host's byte order, and `at` need not be aligned: 0x1234 is stored as
// 34 12.
void Put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

std::string DumpRange(const std::array<std::uint8_t, kMemoryBytes>& memory, std::uint16_t from,
                      std::size_t bytes) {
  std::string text;
  // Lines are whole, so a size that is no multiple of 16 is rounded up.
  for (std::size_t offset = 0; offset < bytes; offset += 16) {
    text += DumpLine(memory, static_cast<std::uint16_t>(from + offset)) + "\r\n";
  }
  return text;
}

std::array<std::uint8_t, kMemoryBytes> Eeprom() {
  std::array<std::uint8_t, kMemoryBytes> eeprom{};
  const char* id = "DL-4 FIELD LOGGER SN 00412-7731";
  std::memcpy(eeprom.data(), id, std::strlen(id));
  // The identification takes 31 bytes and leaves 0x1F zero; one longer than 32 would be
  // overwritten from here on.
  for (std::size_t i = 0x20; i < 0x100; ++i) {
    eeprom[i] = static_cast<std::uint8_t>((i * 37 + 11) & 0xFF);
  }
  return eeprom;
}

std::string RegisterListing() {
  std::string text = "Registers:\r\n";
  for (int row = 0; row < 4; ++row) {
    char line[96];
    // %04X is only a minimum width, so the masks keep four digits: R15 is 15 * 0x1357 = 0x12219
    // and prints as 2219.
    std::snprintf(line, sizeof line, "R%02d=%04X R%02d=%04X R%02d=%04X R%02d=%04X\r\n", row * 4,
                  (row * 4 * 0x1357) & 0xFFFF, row * 4 + 1, ((row * 4 + 1) * 0x1357) & 0xFFFF,
                  row * 4 + 2, ((row * 4 + 2) * 0x1357) & 0xFFFF, row * 4 + 3,
                  ((row * 4 + 3) * 0x1357) & 0xFFFF);
    text += line;
  }
  text += "PSW=0042 SP=01F0 PC=8A3C\r\n";
  return text;
}

std::array<std::uint8_t, kMemoryBytes> DataRam() {
  std::array<std::uint8_t, kMemoryBytes> ram{};
  // Fills 0x70 to 0xEF, the range Reply dumps for this stage. The cast keeps the low byte: i = 85
  // gives 256, stored as 0.
  for (std::size_t i = 0; i < 0x80; ++i) ram[0x70 + i] = static_cast<std::uint8_t>(i * 3 + 1);
  return ram;
}

// The oldest entries' slots, worn: each now holds what a worn memory shows in its place.
void Wear(std::array<std::uint8_t, kMemoryBytes>& memory) {
  const auto record = [&](std::size_t slot) { return memory.data() + slot * kRecordBytes; };
  const std::size_t oldest = kFirstChronologicalSlot;
  for (std::size_t slot = oldest; slot < oldest + 3; ++slot) {
    std::memset(record(slot), 0xFF, kRecordBytes);
  }
  record(oldest + 3)[8] = 13;  // month 13
  record(oldest + 4)[9] = 99;  // 2099
  record(oldest + 5)[9] = 99;
  // The seventh oldest entry is lost and the eighth stands in two neighbouring slots.
  std::memcpy(record(oldest + 6), record(oldest + 7), kRecordBytes);
}

}  // namespace

const std::array<StageInfo, kStageCount>& Stages() {
  // The order of the rows gives the numbers of --stage and of the help, so a row put in between
  // renumbers those after it.
  static const std::array<StageInfo, kStageCount> stages = {{
      {Stage::Identify, "identify", "...PDAC"},
      {Stage::Hardware, "hardware", "...PDAH\r"},
      {Stage::MemoryLow, "memory-0300", "..000300PDADF"},
      {Stage::MemoryHigh, "memory-0310", "..000310PDADF"},
      {Stage::Eeprom, "eeprom", "..0000PDAE3"},
      {Stage::Registers, "registers", "..0000PDARF"},
      {Stage::DataRam, "data-ram", "..0071PDAD4"},
  }};
  return stages;
}

bool FindStage(const std::string& nameOrNumber, Stage& stage) {
  for (std::size_t i = 0; i < kStageCount; ++i) {
    // The match is exact: 3 finds memory-0300, 03 finds nothing. On failure `stage` keeps its
    // value.
    if (nameOrNumber == Stages()[i].Name || nameOrNumber == std::to_string(i + 1)) {
      stage = Stages()[i].Id;
      return true;
    }
  }
  return false;
}

std::vector<AuditEntry> AuditEntries(std::size_t extra) {
  static const std::vector<AuditEntry> entries = MakeAuditEntries();
  std::vector<AuditEntry> all = entries;
  // Newer than every other entry, in the empty slots: what the logger logged since the last
  // visit. A few hours apart, some of them in a burst of minutes.
  for (std::size_t i = 0; i < std::min(extra, kMostExtraEntries); ++i) {
    AuditEntry e{};
    // The cap on the loop keeps these in the free slots; a larger number would run into the oldest
    // entries.
    e.Slot = kFirstFreeSlot + i;
    e.Direction = i % 2 == 0 ? 'I' : 'O';
    e.Word1 = static_cast<std::uint16_t>(100 + i);
    e.Byte3 = static_cast<std::uint8_t>(i);
    e.Year = 2024;
    e.Month = 6;
    e.Day = 2 + static_cast<int>(i / 4);
    // Four entries a day, at 8, 11, 14 and 17 hours: i = 5 is 3 June 2024, 11:35:05.
    e.Hour = 8 + static_cast<int>(i % 4) * 3;
    e.Minute = static_cast<int>(i * 7 % 60);
    e.Second = static_cast<int>(i);
    e.Char10 = static_cast<char>('a' + i);
    e.Byte11 = static_cast<std::uint8_t>(i);
    e.Byte12 = 0;
    e.Byte13 = 1;
    e.Word14 = static_cast<std::uint16_t>(2000 + i);
    e.Text = "NEW EVENT " + std::to_string(i + 1);
    all.push_back(e);
  }
  return all;
}

std::array<std::uint8_t, kMemoryBytes> Memory(std::size_t extra, bool worn) {
  // Zeroed first, so that empty slots and the rest of a short text read as zeros. Equal arguments
  // give equal bytes, so the two memory stages show one state although each builds its own.
  std::array<std::uint8_t, kMemoryBytes> memory{};
  for (const AuditEntry& e : AuditEntries(extra)) {
    std::uint8_t* r = memory.data() + e.Slot * kRecordBytes;
    r[0] = static_cast<std::uint8_t>(e.Direction);
    Put16(r + 1, e.Word1);
    r[3] = e.Byte3;
    r[4] = static_cast<std::uint8_t>(e.Second);
    r[5] = static_cast<std::uint8_t>(e.Minute);
    r[6] = static_cast<std::uint8_t>(e.Hour);
    r[7] = static_cast<std::uint8_t>(e.Day);
    r[8] = static_cast<std::uint8_t>(e.Month);
    // Years are stored from 2000 on, 2024 as 24. The mark 0x2D is the character '-' but also 45,
    // so an entry of 2045 would look released.
    r[9] = static_cast<std::uint8_t>(e.Year == kMarkedYear ? 0x2D : e.Year - 2000);
    r[10] = static_cast<std::uint8_t>(e.Char10);
    r[11] = e.Byte11;
    r[12] = e.Byte12;
    r[13] = e.Byte13;
    Put16(r + 14, e.Word14);
    std::memcpy(r + 16, e.Text.data(), std::min<std::size_t>(e.Text.size(), 16));
  }
  // Last, since packing the entries would write over the damage.
  if (worn) Wear(memory);
  return memory;
}

// printf into a string: whatever the format makes, nothing is read past the buffer.
template <typename... Values>
std::string Formatted(const char* format, Values... values) {
  char piece[32];
  // snprintf returns the length the whole text would have, which can exceed the buffer; hence the
  // cap at 31 characters.
  const int length = std::snprintf(piece, sizeof piece, format, values...);
  if (length <= 0) return {};
  return std::string(piece, std::min(static_cast<std::size_t>(length), sizeof piece - 1));
}

std::string DumpLine(const std::array<std::uint8_t, kMemoryBytes>& memory, std::uint16_t address) {
  std::string line = Formatted("%04X", address);
  std::string characters;
  for (std::size_t i = 0; i < 16; ++i) {
    // The modulo makes a line that reaches the end of the memory go on at its start.
    const std::uint8_t value = memory[(address + i) % kMemoryBytes];
    line += Formatted(" %02X", value);
    characters.push_back(value >= 0x20 && value < 0x7F ? static_cast<char>(value) : '.');
  }
  return line + "  " + characters;
}

std::string Reply(Stage stage, std::size_t extra, bool worn) {
  // `extra` and `worn` change the two memory stages; the other replies ignore them.
  switch (stage) {
    case Stage::Identify:
      return Lines({"DL-4 FIELD LOGGER", "FIRMWARE 4.17 BUILD 2019-03-14",
                    "SERIAL 00412-7731  SITE PUMPHOUSE 3", "OPERATOR CODE 0042  LANGUAGE EN",
                    "CLOCK 2024-06-01 12:00:00  MEMORY 16K  LOG SLOTS 512", "READY"});
    case Stage::Hardware:
      return Lines({"HW REV C  CPU 80C196  RAM 16K  EEPROM 2K", "CHANNELS 8  INTERVAL 60 S",
                    "BATTERY 3.61 V  TEMPERATURE 21 C", "MODEM NONE  DISPLAY LCD 2X16",
                    "INPUTS 4-20MA X4, PULSE X2, DIGITAL X2", "CONFIG CRC 3A7F"});
    case Stage::MemoryLow:
      return DumpRange(Memory(extra, worn), kFirstDumpStart, kDumpBytes);
    case Stage::MemoryHigh:
      return DumpRange(Memory(extra, worn), kSecondDumpStart, kDumpBytes);
    case Stage::Eeprom:
      return DumpRange(Eeprom(), 0x0000, 0x100);
    case Stage::Registers:
      return RegisterListing();
    case Stage::DataRam:
      return DumpRange(DataRam(), 0x0070, 0x80);
  }
  return {};
}

std::string NoisyReply(Stage stage) {
  std::string noise = Reply(stage);
  // The length is given because the text starts with NULs: without it the string would be empty.
  noise += std::string("\0\0NUL BYTES BEFORE\r\n", 20);
  noise += "LONE\rCR INSIDE\r\r\n\r\n\r\n\n";
  std::string high = "HIGH ";
  // An int, as an 8-bit counter could never pass 0xFF and the loop would not end.
  for (int b = 0x80; b <= 0xFF; ++b) high.push_back(static_cast<char>(b));
  noise += high + "\r\n";
  noise += std::string(620, 'L') + "\r\n";
  noise += "LAST LINE WITHOUT LINE END";
  return noise;
}

std::string CutReply(const std::string& reply, std::size_t characters) {
  std::string cut;
  std::size_t counted = 0;
  for (char c : reply) {
    const bool lineEnd = c == '\r' || c == '\n' || c == '\0';
    if (!lineEnd) {
      // Tested before a further character is taken, so line ends behind the last one are kept. Of
      // AB CR LF CD, a limit of 2 gives AB CR LF; a limit of 3 gives AB CR LF C, and the CR LF
      // added below.
      if (counted == characters) break;
      ++counted;
    }
    cut.push_back(c);
  }
  if (!cut.empty() && cut.back() != '\n') cut += "\r\n";
  return cut;
}

}  // namespace loggersim
