// WriteAuditLog on its worst case: 512 slots in ascending time order, so the exchange passes
// make 512 passes of 511 comparisons.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <cstring>

#include "mainform/audit_log.h"
#include "mainform/tform1.h"

namespace {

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
  TForm1 form(Application);
  FILE* sink = std::fopen("/dev/null", "wb");
  for (auto _ : state) {
    state.PauseTiming();
    FillAscending(form.MemoryImage);
    state.ResumeTiming();
    benchmark::DoNotOptimize(form.WriteAuditLog(sink));
  }
  std::fclose(sink);
}
BENCHMARK(WriteAuditLogWorstCase)->Unit(benchmark::kMillisecond);

void SortAloneWorstCase(benchmark::State& state) {
  unsigned char image[kMemoryImageBytes];
  for (auto _ : state) {
    state.PauseTiming();
    FillAscending(image);
    state.ResumeTiming();
    SortAuditRecords(image);
    benchmark::DoNotOptimize(image[0]);
  }
}
BENCHMARK(SortAloneWorstCase)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
