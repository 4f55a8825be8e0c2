// The audit section on its worst case: 512 slots in ascending time order, so the exchange passes
// make 512 passes of 511 comparisons.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <cstring>

#include "capture/audit_log.h"
#include "capture/memory_image.h"
#include "capture/report_file.h"

namespace {

// Lines written and flushed one by one, as the report takes them.
class FlushedLines final : public ReportSink {
 public:
  explicit FlushedLines(FILE* stream) : Stream(stream) {}
  // Stops at the first short write or failed flush, and the line counts as written only when text,
  // line end and flush all succeeded.
  bool WriteLine(std::string_view line) override {
    return std::fwrite(line.data(), 1, line.size(), Stream) == line.size() &&
           std::fwrite("\r\n", 1, 2, Stream) == 2 && std::fflush(Stream) == 0;
  }
  const std::string& WriteFailure() const override { return Failure; }

 private:
  FILE* Stream;
  std::string Failure;
};

// Bytes 4 and 5 alone tell the slots apart, the first carrying into the second at 60: slot 61 gets
// 1 and 1, slot 511 gets 31 and 8.
void FillAscending(unsigned char* image) {
  std::memset(image, 0, kMemoryImageBytes);
  for (std::size_t slot = 0; slot < kAuditSlots; ++slot) {
    unsigned char* record = image + slot * kAuditRecordBytes;
    record[0] = 'I';
    record[4] = static_cast<unsigned char>(slot % 60);
    record[5] = static_cast<unsigned char>(slot / 60);
    record[7] = 1;
    record[8] = 1;
    record[9] = 24;
    std::memcpy(record + 16, "ENTRY", 5);
  }
}

void WriteAuditLogWorstCase(benchmark::State& state) {
  MemoryImageBytes image;
  // The null device takes every write and flush, so their calls are timed but no disk is.
  FILE* sink = std::fopen("/dev/null", "wb");
  FlushedLines lines(sink);
  for (auto _ : state) {
    state.PauseTiming();
    // Filled anew each round with the clock stopped, so that every round starts from the same
    // order and the filling is not measured.
    FillAscending(image);
    state.ResumeTiming();
    benchmark::DoNotOptimize(WriteAuditSection(image, lines));
  }
  std::fclose(sink);
}
BENCHMARK(WriteAuditLogWorstCase)->Unit(benchmark::kMillisecond);

// The same image with no lines written, to tell the cost of sorting from that of the whole
// section.
void SortAloneWorstCase(benchmark::State& state) {
  MemoryImageBytes image;
  for (auto _ : state) {
    state.PauseTiming();
    FillAscending(image);
    state.ResumeTiming();
    SortAuditRecords(image);
    // Uses the sorted image, so that the compiler cannot drop the work as unused.
    benchmark::DoNotOptimize(image[0]);
  }
}
BENCHMARK(SortAloneWorstCase)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
