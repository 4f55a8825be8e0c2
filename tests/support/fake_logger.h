// A logger in simulated time: it listens on a ScriptedLine, recognises the capture's commands
// and answers each with scripted reply bytes, at the line speeds it is set to answer at.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "devices/comm_types.h"
#include "tests/support/scripted_line.h"

inline const std::vector<std::string> kLoggerCommands = {
    "...PDAC",     "...PDAH\r",   "..000300PDADF", "..000310PDADF",
    "..0000PDAE3", "..0000PDARF", "..0071PDAD4"};

// `count` lines of `length` characters each, every one ended by CR LF.
inline std::string ReplyLines(int count, int length, char fill = 'x') {
  std::string reply;
  for (int i = 0; i < count; ++i) reply += std::string(length, fill) + "\r\n";
  return reply;
}

class FakeLogger {
 public:
  using DCB = comm::DCB;
  using DWORD = comm::DWORD;

  struct Received {
    std::string Command;
    DWORD BaudRate;
    std::uint32_t At;
  };

  FakeLogger(ScriptedLine& line, const DCB& settings) : Line(line), Settings(&settings) {
    for (const std::string& command : kLoggerCommands) Replies[command] = ReplyLines(3, 40);
    Line.OnByte = [this](unsigned char byte) { Take(byte); };
  }

  // Each reply starts this long after the command's last byte and comes at this pace.
  std::uint32_t ReplyDelayMs = 20;
  std::uint32_t MsPerByte = 1;
  std::set<DWORD> AnswersAt = {9600};
  std::map<std::string, std::string> Replies;
  // The device goes away this many bytes into the reply to a command.
  std::map<std::string, std::size_t> HangUpAfter;
  std::vector<Received> Commands;

  // Reads the line speed from the settings of another device.
  void ListenOn(const DCB& settings) { Settings = &settings; }

  std::vector<std::string> CommandTexts() const {
    std::vector<std::string> texts;
    for (const Received& r : Commands) texts.push_back(r.Command);
    return texts;
  }

 private:
  void Take(unsigned char byte) {
    Pending.push_back(static_cast<char>(byte));
    for (const std::string& command : kLoggerCommands) {
      if (Pending.size() < command.size() ||
          Pending.compare(Pending.size() - command.size(), command.size(), command) != 0) {
        continue;
      }
      Pending.clear();
      Commands.push_back({command, Settings->BaudRate, Line.Clock.Tick});
      if (AnswersAt.count(Settings->BaudRate) == 0) return;
      const std::string& reply = Replies[command];
      const std::uint32_t start = Line.Clock.Tick + ReplyDelayMs;
      if (const auto cut = HangUpAfter.find(command); cut != HangUpAfter.end()) {
        Line.DeliverAt(start, reply.substr(0, cut->second), MsPerByte);
        Line.HangUpAt(start + static_cast<std::uint32_t>(cut->second) * MsPerByte + 1);
      } else {
        Line.DeliverAt(start, reply, MsPerByte);
      }
      return;
    }
  }

  ScriptedLine& Line;
  const DCB* Settings;
  std::string Pending;
};
