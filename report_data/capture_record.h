// The JSON record of one capture (quorvane-cli --json): the program, the port, the start and
// end, each stage as it ran with its reply lines, the outcome, the audit entries decoded and
// the memory image the dumps filled. Described by docs/quorvane-data.schema.json.
#pragma once

#include <bitset>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_observer.h"
#include "capture/memory_image.h"
#include "report_data/audit_entry.h"

class JsonWriter;

class CaptureRecord final : public CaptureObserver {
 public:
  // `port` says what was to be opened: "COM3", or the device given.
  explicit CaptureRecord(const ResolvedDevice& port) : Port(port.Text) {}

  void RunStarted(const UtcDateTime& header) override;
  void PortOpened(const ResolvedDevice& device) override;
  void PortNote(const std::string& note) override;
  void StageStarted(const CaptureStage& stage, std::uint32_t baudRate) override;
  void LineReceived(const char* line, int count) override;
  void MemoryFilled(const MemoryImageBytes& image, const StoredRun& run) override;
  void StageEnded(int total, StageEnd end, StageVerdict verdict) override;
  void AuditSectionWritten(const MemoryImageBytes& sorted) override;
  void RunEnded(const CaptureResult& result) override;

  // The record as a JSON document.
  std::string Text() const;
  // The record as a value of a document `json` writes (a collection's).
  void Write(JsonWriter& json) const;
  // Writes the record whole or not at all (a hidden file beside `path`, renamed into place).
  // False with the reason when it could not.
  bool WriteTo(const std::string& path, std::string& reason) const;

 private:
  struct StageRun {
    const CaptureStage* Stage = nullptr;
    std::uint32_t BaudRate = 0;
    std::vector<std::string> Lines;
    std::uint64_t Characters = 0;
    std::optional<StageEnd> Ended;
    std::optional<StageVerdict> Verdict;
  };

  std::string Port;
  std::optional<std::string> Device;
  std::vector<std::string> Notes;
  std::optional<UtcDateTime> Start;
  std::optional<UtcDateTime> Finished;
  std::vector<StageRun> Stages;
  std::uint64_t BytesRead = 0;
  std::optional<CaptureResult> Result;
  std::optional<std::vector<AuditEntry>> Audit;
  MemoryImageBytes Memory = {};
  std::bitset<kMemoryImageBytes> Filled;
};
