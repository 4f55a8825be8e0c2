/*
 * Turns names and outside text into strings a terminal can show without acting on them. The scans
 * go from character to character: printable ASCII is copied, a longer character passes when
 * TerminalUtf8Length accepts it, and other bytes become $'...' escapes through AppendEscape.
 * QuotedName and QuotedNameCut add shell quoting, while TextCut and AppendForTerminal leave the
 * text unquoted. For text that arrives in pieces, UnfinishedTail tells how much to hold back
 * before AppendForTerminal gets the rest.
 */
#include "text/quoted_name.h"

#include "text/utf8.h"

namespace {

// Characters that need no quotes in a shell word and can show nothing but themselves.
bool IsPlainAscii(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '/':
    case ':':
    case '+':
    case ',':
    case '=':
    case '@':
    case '%':
    case '^':
      return true;
    default:
      return false;
  }
}

void AppendEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\v':
      out += "\\v";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      break;
  }
  // Exactly three octal digits, the most such an escape reads, so that a digit after it stays a
  // character of its own: 0x1B gives \033.
  out.push_back('\\');
  out.push_back(static_cast<char>('0' + ((c >> 6) & 7)));
  out.push_back(static_cast<char>('0' + ((c >> 3) & 7)));
  out.push_back(static_cast<char>('0' + (c & 7)));
}

bool IsPlain(std::string_view name) {
  // Without quotes an empty name would vanish from the message; QuotedName shows it as ''.
  if (name.empty()) return false;
  for (std::size_t at = 0; at < name.size();) {
    const auto c = static_cast<unsigned char>(name[at]);
    if (c < 0x80) {
      if (!IsPlainAscii(c)) return false;
      ++at;
      continue;
    }
    const std::size_t length = TerminalUtf8Length(name, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace

std::string QuotedName(std::string_view name) {
  if (IsPlain(name)) return std::string(name);
  std::string out;
  bool inQuotes = false;
  bool inEscape = false;
  // The two lambdas switch between '...' and $'...', closing the one that is open before opening
  // the other, so inQuotes and inEscape are never both true. Neighbours of one kind share their
  // quotes: a, LF, b becomes 'a'$'\n''b'.
  const auto quoted = [&] {
    if (inEscape) out.push_back('\'');
    inEscape = false;
    if (!inQuotes) out.push_back('\'');
    inQuotes = true;
  };
  const auto escaped = [&] {
    if (inQuotes) out.push_back('\'');
    inQuotes = false;
    if (!inEscape) out += "$'";
    inEscape = true;
  };
  for (std::size_t at = 0; at < name.size();) {
    const auto c = static_cast<unsigned char>(name[at]);
    if (c == '\'') {
      // Outside the quotes, escaped: 'it'\''s'.
      if (inEscape) out.push_back('\'');
      if (inQuotes) out.push_back('\'');
      inQuotes = inEscape = false;
      out += "\\'";
      ++at;
      continue;
    }
    if (c >= 0x20 && c < 0x7F) {
      quoted();
      out.push_back(static_cast<char>(c));
      ++at;
      continue;
    }
    const std::size_t length = c >= 0x80 ? TerminalUtf8Length(name, at) : 0;
    if (length > 0) {
      quoted();
      out.append(name.substr(at, length));
      at += length;
      continue;
    }
    // One byte at a time, so that a valid character after a stray byte is still recognised.
    escaped();
    AppendEscape(out, c);
    ++at;
  }
  if (inQuotes || inEscape) out.push_back('\'');
  if (out.empty()) out = "''";
  return out;
}

std::string QuotedNameCut(std::string_view name, std::size_t most) {
  if (name.size() <= most) return QuotedName(name);
  // name[end] exists, as the name is longer than `most`. If bytes 255 and 256 form one character,
  // a cut at 256 moves back to 255.
  std::size_t end = most;
  // Back to the start of a character the cut would split.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  const std::string quoted = QuotedName(name.substr(0, end));
  // In quotes, so that the mark cannot be taken for the name's own dots.
  return (quoted.front() == '\'' || quoted.front() == '$' ? quoted : "'" + quoted + "'") + "...";
}

std::string TextCut(std::string_view text, std::size_t most) {
  std::string shown;
  const std::size_t end = text.size() <= most ? text.size() : most;
  std::size_t at = end;
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  std::string kept(text.substr(0, at));
  // A CR or LF is no line end here: the text is one line of a message.
  for (char& c : kept) {
    if (c == '\n') c = ' ';
  }
  AppendForTerminal(shown, kept);
  if (at < text.size()) shown += "...";
  return shown;
}

void AppendForTerminal(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    // A lone CR would send the cursor to the start of the line, so it is escaped. A CR LF split
    // between two calls would be too, which is why UnfinishedTail holds back a final CR.
    const bool lineEnd = c == '\n' || (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n');
    if ((c >= 0x20 && c < 0x7F) || lineEnd) {
      out.push_back(static_cast<char>(c));
      ++at;
      continue;
    }
    const std::size_t length = c >= 0x80 ? TerminalUtf8Length(text, at) : 0;
    if (length > 0) {
      out.append(text.substr(at, length));
      at += length;
      continue;
    }
    out += "$'";
    AppendEscape(out, c);
    out.push_back('\'');
    ++at;
  }
}

std::size_t UnfinishedTail(std::string_view text) {
  if (text.empty()) return 0;
  if (text.back() == '\r') return 1;
  // A lead byte and fewer continuation bytes than it announces.
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    // For a text ending in E2 82, back is 2 and E2 wants 3, so 2 bytes are held back; C3 A9 is
    // complete and gives 0.
    const std::size_t wants = (c & 0xE0) == 0xC0   ? 2
                              : (c & 0xF0) == 0xE0 ? 3
                              : (c & 0xF8) == 0xF0 ? 4
                                                   : 1;
    return wants > back ? back : 0;
  }
  return 0;
}
