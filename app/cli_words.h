// quorvane-cli's command line read into words: the options as written, with their values, and
// the operands. Long options may be abbreviated to any unambiguous beginning (--dev for
// --device); values follow as the next word or after "=" (--port=3), or in the same word after
// a letter (-p3); letters may share a dash (-qp 7); "--" ends the options.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/cli_option_table.h"

struct Occurrence {
  OptionId Id;
  std::string Spelled;  // as the user wrote it: "-p", "--dev"
  std::optional<std::string> Value;
  bool Glued = false;  // the value in the same word: -p3, --port=3
};

struct Words {
  std::vector<Occurrence> Options;
  std::vector<std::string> Operands;
  std::string Error;  // the first word that could not be read; nothing after it was
};

// The options take values as they do with `action` (the option table's column).
Words ReadWords(const std::vector<std::string>& arguments, CliAction action);

bool Has(const Words& words, OptionId id);
// The last value given for `id` (the last one counts, as with getopt); none for an option
// read without one.
std::optional<std::string> LastValue(const Words& words, OptionId id);
