// A report in memory: the lines a capture writes, each with its CR LF.
#pragma once

#include <string>
#include <string_view>

#include "capture/report_file.h"

class CollectedLines final : public ReportSink {
 public:
  bool WriteLine(std::string_view line) override {
    Text.append(line);
    Text.append("\r\n");
    return true;
  }
  const std::string& WriteFailure() const override { return Failure; }

  std::string Text;

 private:
  std::string Failure;
};
