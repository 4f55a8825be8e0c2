// The JSON record of one capture (quorvane-cli --json): the program, the port, the start and
// end, each stage as it ran with its reply lines, the outcome, the audit entries decoded and
// the memory image the dumps filled. Described by docs/quorvane-data.schema.json.
#pragma once

#include <bitset>
#include <nlohmann/json.hpp>
#include <string>

#include "mainform/capture_observer.h"
#include "mainform/memory_image.h"

class CaptureRecord final : public CaptureObserver {
 public:
  // `port` says what was opened: "COM3", or the device given.
  explicit CaptureRecord(std::string port);

  void RunStarted(const UtcDateTime& header) override;
  void StageStarted(const CaptureStage& stage, std::uint32_t baudRate) override;
  void LineReceived(const char* line, int count) override;
  void StageEnded(int total, StageEnd end) override;
  void AuditSectionWritten(const MemoryImageBytes& sorted) override;
  void RunEnded(CaptureOutcome outcome, const std::string& message,
                const std::string& reason) override;

  const nlohmann::ordered_json& Json() const { return Record; }

  // Writes the record whole or not at all: a temporary file beside `path`, renamed into place.
  // False with the reason when it could not.
  bool WriteTo(const std::string& path, std::string& reason) const;

 private:
  nlohmann::ordered_json& CurrentStage() { return Record["stages"].back(); }

  nlohmann::ordered_json Record;
  bool LoadsMemory = false;
  bool InRequiredStage = false;
  int StageNumber = 0;
  MemoryImageBytes Memory = {};
  std::bitset<kMemoryImageBytes> Filled;
};
