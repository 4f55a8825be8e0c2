#include "app/cli_words.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace {

// Whether `rule` is named as `shorter` and a word more (--metrics-label of --metrics).
bool Extends(const OptionRule& rule, const OptionRule& shorter) {
  const std::string_view full = rule.Long;
  const std::string_view base = shorter.Long;
  return full.size() > base.size() + 1 && full.starts_with(base) && full[base.size()] == '-';
}

// The options a name is the beginning of, less those that extend another of them by a word: an
// option that another extends so (--metrics, --metrics-label) keeps its abbreviations, while
// --js stays the beginning of both --json and --jsonl.
std::vector<const OptionRule*> Shortest(const std::vector<const OptionRule*>& beginnings) {
  std::vector<const OptionRule*> shortest;
  for (const OptionRule* rule : beginnings) {
    const bool extends =
        std::any_of(beginnings.begin(), beginnings.end(),
                    [&](const OptionRule* other) { return Extends(*rule, *other); });
    if (!extends) shortest.push_back(rule);
  }
  return shortest;
}

// The option a long name stands for: itself, or the one option it is the beginning of.
const OptionRule* FindLong(const std::string& name, std::string& error) {
  std::vector<const OptionRule*> beginnings;
  for (const OptionRule& rule : OptionRules()) {
    const std::string full = rule.Long;
    if (full == name) return &rule;
    if (!name.empty() && full.compare(0, name.size(), name) == 0) beginnings.push_back(&rule);
  }
  if (beginnings.empty()) {
    error = "unknown option '--" + name + "'";
    return nullptr;
  }
  beginnings = Shortest(beginnings);
  if (beginnings.size() == 1) return beginnings.front();
  error = "option '--" + name + "' is ambiguous; possibilities:";
  for (const OptionRule* rule : beginnings) error += " '--" + std::string(rule->Long) + "'";
  return nullptr;
}

const OptionRule* FindShort(char letter) {
  for (const OptionRule& rule : OptionRules()) {
    if (rule.Short == letter) return &rule;
  }
  return nullptr;
}

class WordReader {
 public:
  WordReader(const std::vector<std::string>& arguments, CliAction action)
      : Arguments(arguments), Action(action) {}

  Words Read() {
    for (At = 0; At < Arguments.size() && Result.Error.empty(); ++At) {
      const std::string& word = Arguments[At];
      if (word == "--") {
        // At still points at the "--", so the operands start one word later, dashes and all.
        Result.Operands.insert(Result.Operands.end(), Arguments.begin() + At + 1, Arguments.end());
        break;
      }
      // Tested before the single dash, which long options begin with too. A lone "-" is too short
      // for either test and becomes an operand.
      if (word.rfind("--", 0) == 0) {
        ReadLong(word.substr(2));
      } else if (word.size() > 1 && word[0] == '-') {
        ReadShorts(word);
      } else {
        Result.Operands.push_back(word);
      }
    }
    return Result;
  }

 private:
  bool TakesValue(const OptionRule& rule) const { return FitOf(rule.Id, Action).TakesValue; }

  void ReadLong(const std::string& text) {
    const std::size_t equals = text.find('=');
    // Without "=", equals is npos and substr takes the whole text.
    const std::string name = text.substr(0, equals);
    std::string error;
    const OptionRule* rule = FindLong(name, error);
    if (rule == nullptr) {
      Result.Error = error;
      return;
    }
    const std::string spelled = "--" + name;
    if (!TakesValue(*rule)) {
      if (equals != std::string::npos) {
        Result.Error = "option '--" + std::string(rule->Long) + "' takes no value here";
        return;
      }
      Result.Options.push_back({rule->Id, spelled, std::nullopt, false});
      return;
    }
    if (equals != std::string::npos) {
      // --port= gives an empty value, which differs from std::nullopt, no value.
      Result.Options.push_back({rule->Id, spelled, text.substr(equals + 1), true});
      return;
    }
    TakeNextWordAsValue(*rule, spelled);
  }

  void ReadShorts(const std::string& word) {
    for (std::size_t i = 1; i < word.size(); ++i) {
      const OptionRule* rule = FindShort(word[i]);
      const std::string spelled = std::string("-") + word[i];
      if (rule == nullptr) {
        Result.Error = "unknown option '" + spelled + "'";
        return;
      }
      if (!TakesValue(*rule)) {
        Result.Options.push_back({rule->Id, spelled, std::nullopt, false});
        continue;
      }
      // The rest of the word is the value, or else the next word.
      if (i + 1 < word.size()) {
        Result.Options.push_back({rule->Id, spelled, word.substr(i + 1), true});
      } else {
        TakeNextWordAsValue(*rule, spelled);
      }
      return;
    }
  }

  void TakeNextWordAsValue(const OptionRule& rule, const std::string& spelled) {
    if (At + 1 >= Arguments.size()) {
      Result.Error = "option '" + spelled + "' needs a value";
      return;
    }
    // "--trace -o r.txt" left --trace without its file: taking -o for it would blame r.txt.
    const std::string& next = Arguments[At + 1];
    if (IsOptionWord(next)) {
      Result.Error = "option '" + spelled + "' needs a value: '" + next +
                     "' is an option (a file named '" + next + "'? name it ./" + next + ")";
      return;
    }
    Result.Options.push_back({rule.Id, spelled, Arguments[++At], false});
  }

  // Whether `word` is written as one of the program's options ("-o", "--output", "--out=x").
  static bool IsOptionWord(const std::string& word) {
    if (word.size() == 2 && word[0] == '-') return FindShort(word[1]) != nullptr;
    if (word.size() <= 2 || word.rfind("--", 0) != 0) return false;
    std::string unused;
    return FindLong(word.substr(2, word.find('=') - 2), unused) != nullptr;
  }

  // A reference, so the caller's vector must outlive the reader.
  const std::vector<std::string>& Arguments;
  CliAction Action;
  std::size_t At = 0;
  Words Result;
};

}  // namespace

Words ReadWords(const std::vector<std::string>& arguments, CliAction action) {
  return WordReader(arguments, action).Read();
}

bool Has(const Words& words, OptionId id) {
  return std::any_of(words.Options.begin(), words.Options.end(),
                     [id](const Occurrence& o) { return o.Id == id; });
}

std::optional<std::string> LastValue(const Words& words, OptionId id) {
  std::optional<std::string> value;
  for (const Occurrence& o : words.Options) {
    // Assigned even when it is empty, so a later occurrence without a value clears an earlier one.
    if (o.Id == id) value = o.Value;
  }
  return value;
}
