// The JSON record of one capture (quorvane-cli --json): the program, the port, the start and
// end, each stage as it ran with its reply lines, the outcome, the audit entries decoded and
// the memory image the dumps filled. Described by docs/quorvane-data.schema.json.
#pragma once

#include <bitset>
#include <nlohmann/json.hpp>
#include <string>

#include "capture/capture_observer.h"
#include "capture/memory_image.h"

class CaptureRecord final : public CaptureObserver {
 public:
  // `port` says what was opened: "COM3", or the device given.
  explicit CaptureRecord(std::string port);

  void RunStarted(const UtcDateTime& header) override;
  void StageStarted(const CaptureStage& stage, std::uint32_t baudRate) override;
  void LineReceived(const char* line, int count) override;
  void MemoryFilled(const MemoryImageBytes& image, const StoredRun& run) override;
  void StageEnded(int total, StageEnd end, StageVerdict verdict) override;
  void AuditSectionWritten(const MemoryImageBytes& sorted) override;
  void RunEnded(const CaptureResult& result) override;

  const nlohmann::ordered_json& Json() const { return Record; }

  // Writes the record whole or not at all (a hidden file beside `path`, renamed into place).
  // False with the reason when it could not.
  bool WriteTo(const std::string& path, std::string& reason) const;

 private:
  nlohmann::ordered_json& CurrentStage() { return Record["stages"].back(); }

  nlohmann::ordered_json Record;
  MemoryImageBytes Memory = {};
  std::bitset<kMemoryImageBytes> Filled;
};
