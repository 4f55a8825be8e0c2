/*
 * Cuts the program's own path off the raw command line, or joins argv where the system gives no
 * such line, and reads the port option from the text that remains.
 */
#include "app/argument_text.h"

#include <cstring>

#include "platform/command_line.h"

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::string ArgumentTextOfCommandLine(const char* commandLine) {
  const char* at = commandLine != nullptr ? commandLine : "";
  while (IsBlank(*at)) ++at;
  // Spaces belong to a quoted path, so "C:\a b.exe" -p3 leaves -p3.
  if (*at == '"') {
    ++at;
    while (*at != '\0' && *at != '"' && *at != '\t') ++at;
    if (*at == '"') ++at;
  } else {
    while (*at != '\0' && !IsBlank(*at)) ++at;
  }
  while (IsBlank(*at)) ++at;
  return at;
}

std::string JoinArguments(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

std::string ProcessArgumentText(int argc, char** argv) {
  const char* commandLine = RawCommandLine();
  return commandLine != nullptr ? ArgumentTextOfCommandLine(commandLine)
                                : JoinArguments(argc, argv);
}

bool FindPortOption(const std::string& argumentText, int& port) {
  const char* text = argumentText.c_str();
  // The first "-p" counts wherever it stands, also inside a longer word; "-p7" gives 55 - 48 = 7.
  const char* option = std::strstr(text, "-p");
  if (option == nullptr) return false;
  // The character after "-p" is the terminating NUL when the option ends the text.
  port = static_cast<signed char>(option[2]) - 48;
  return true;
}
