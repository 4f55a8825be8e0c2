#include "report_data/health_watch.h"

void HealthWatch::BlockBegins(const std::optional<UtcDateTime>& time) {
  Time = time;
  Complete = false;
  Splitter.Reset();
  Entries.clear();
  Examined = {};
}

void HealthWatch::BlockEnds() {
  Stages = &Splitter.Finish(Complete ? &Entries : nullptr);
  if (!Complete) return;
  Examined = ExamineCapture(Time, Entries, HaveBefore ? &BeforeLines : nullptr, *Stages);
  // This capture is the one before the next: its entries are kept, the lines sorted over them.
  Before.swap(Entries);
  BeforeLines = SortedLinesOf(Before);
  HaveBefore = true;
}
