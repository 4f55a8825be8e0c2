/*
 * Builds a metrics page by appending to one string. Family writes a family's two heading lines and
 * keeps its name; Sample starts its line with that kept name, so a Family call has to come first.
 * Label values pass through AppendLabelValue and numbers through MetricValue, while names go out
 * as given: IsMetricName and IsLabelName are separate tests that neither method calls.
 */
#include "text/metrics_text.h"

#include <charconv>
#include <cmath>

#include "text/utf8.h"

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The underscore counts as a letter here, since a name may begin with one; SnakeCase, where it
// parts words, tests letters itself.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The help text's line feeds and backslashes, as the format escapes them there.
void AppendHelp(std::string& out, std::string_view help) {
  for (const char c : help) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace

void AppendLabelValue(std::string& out, std::string_view value) {
  for (std::size_t at = 0; at < value.size();) {
    const char c = value[at];
    // The cast matters where char is signed: a byte from 0x80 up would be negative there and pass
    // for ASCII.
    if (static_cast<unsigned char>(c) < 0x80) {
      if (c == '\\') {
        out += "\\\\";
      } else if (c == '"') {
        out += "\\\"";
      } else if (c == '\n') {
        out += "\\n";
      } else {
        out.push_back(c);
      }
      ++at;
      continue;
    }
    unsigned code = 0;
    const std::size_t length = Utf8CharacterAt(value, at, code);
    if (length == 0) {
      out += kReplacementCharacter;
      // One byte only, so that a valid character right after a broken one is still found.
      ++at;
      continue;
    }
    out.append(value.substr(at, length));
    at += length;
  }
}

std::string SnakeCase(std::string_view words) {
  std::string value;
  bool apart = false;
  for (const char c : words) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !IsDigit(c)) {
      // Only noted here and written before the next letter or digit, so runs at either end leave
      // nothing: "--Port 2!" gives port_2.
      apart = !value.empty();
      continue;
    }
    if (apart) value.push_back('_');
    apart = false;
    value.push_back(letter && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return value;
}

std::string MetricValue(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char text[32];
  // The longest result, such as -2.2250738585072014e-308, has 24 characters, so the buffer
  // suffices and no error is checked.
  const auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

bool IsMetricName(std::string_view name) {
  if (name.empty() || (!IsLetter(name[0]) && name[0] != ':')) return false;
  for (const char c : name) {
    if (!IsLetter(c) && !IsDigit(c) && c != ':') return false;
  }
  return true;
}

bool IsLabelName(std::string_view name) {
  if (name.empty() || !IsLetter(name[0]) || name.substr(0, 2) == "__") return false;
  for (const char c : name) {
    if (!IsLetter(c) && !IsDigit(c)) return false;
  }
  return true;
}

void MetricsText::Family(std::string_view name, MetricType type, std::string_view help) {
  Name.assign(name);
  Out += "# HELP ";
  Out += name;
  Out += ' ';
  AppendHelp(Out, help);
  Out += "\n# TYPE ";
  Out += name;
  Out += type == MetricType::Counter ? " counter\n" : " gauge\n";
}

void MetricsText::Sample(std::span<const MetricLabel> labels, double value) {
  Out += Name;
  if (!labels.empty() || !Everywhere.empty()) {
    Out += '{';
    bool first = true;
    for (const std::span<const MetricLabel> some :
         {labels, std::span<const MetricLabel>(Everywhere)}) {
      for (const MetricLabel& label : some) {
        // `first` lasts over both lists, so a comma also parts the last own label from the first
        // common one.
        if (!first) Out += ',';
        first = false;
        Out += label.Name;
        Out += "=\"";
        AppendLabelValue(Out, label.Value);
        Out += '"';
      }
    }
    Out += '}';
  }
  Out += ' ';
  Out += MetricValue(value);
  Out += '\n';
}
