#include "app/cli_common.h"

#include <cstdio>

#include "platform/file_places.h"
#include "platform/folder.h"
#include "platform/terminal.h"
#include "text/quoted_name.h"

int UsageError(const std::string& message) {
  std::fprintf(stderr, "quorvane-cli: %s\nTry 'quorvane-cli --help'.\n", message.c_str());
  return kExitUsageError;
}

std::string FolderNotMade(const std::string& path, const std::string& reason) {
  const std::string made = "cannot make ";
  if (reason.rfind(made, 0) == 0) return "cannot make the folder " + reason.substr(made.size());
  return "cannot make the folder " + QuotedName(path) + ": " + reason;
}

void StandardErrorMessages::Problem(const std::string& message) {
  std::fprintf(stderr, "quorvane-cli: %s\n", message.c_str());
}

const std::string* SameFileAmong(const std::string& path,
                                 std::initializer_list<const std::string*> others) {
  for (const std::string* other : others) {
    if (other->empty()) continue;
    if (*other == "-") {
      // Standard input redirected from the very file: reading it while it is replaced would
      // lose the report.
      const std::optional<FileId> input = IdentityOfStandardInput();
      // Where standard input has no identity there is nothing to compare, and the search goes on
      // with the next name.
      if (input && input == IdentityOf(path)) return other;
    } else if (SameFile(path, *other)) {
      return other;
    }
  }
  return nullptr;
}

int CheckOwnFile(const std::string& path, const char* what,
                 std::initializer_list<const std::string*> others) {
  if (path.empty()) return kExitComplete;
  // The pointer is one of the caller's own strings, so the message names the file as it was given.
  if (const std::string* same = SameFileAmong(path, others)) {
    return UsageError(std::string("the ") + what + " needs a file of its own, not " +
                      (*same == "-" ? "the file on standard input" : QuotedName(*same)));
  }
  std::string reason;
  if (!CanWriteFileAt(path, reason)) {
    std::fprintf(stderr, "quorvane-cli: cannot write the %s %s: %s\n", what,
                 QuotedName(path).c_str(), reason.c_str());
    return kExitReportError;
  }
  return kExitComplete;
}

bool ShowsDataOnATerminal(const CliOptions& options) {
  return (options.Format == ReadFormat::Csv || options.Format == ReadFormat::Summary) &&
         IsTerminal(stdout);
}

std::vector<MetricLabel> MetricsLabelsOf(const CliOptions& options) {
  std::vector<MetricLabel> labels;
  for (const CliOptions::Label& label : options.MetricsLabels) {
    labels.push_back({label.Name, label.Value});
  }
  return labels;
}
