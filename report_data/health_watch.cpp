#include "report_data/health_watch.h"

void HealthWatch::BlockBegins(const std::optional<UtcDateTime>& time) {
  Time = time;
  Complete = false;
  Splitter = StageSplitter();
  Entries.clear();
  Examined = {};
}

void HealthWatch::BlockEnds() {
  Stages = Splitter.Finish(Complete ? &Entries : nullptr);
  if (!Complete) return;
  Examined = ExamineCapture(Time, Entries, CompleteBefore ? &*CompleteBefore : nullptr, Stages);
  CompleteBefore = CountsOf(Entries);
}
