/*
 * Streams JSON into one buffer and works out commas, line breaks and indentation from a stack of
 * open levels. Each value goes through BeforeValue, which separates it from the item before unless
 * a key was just written. Open pushes a level and Close pops it, so calls must nest, and Key and
 * Close need a level open.
 */
#include "text/json_writer.h"

#include "text/json_text.h"
#include "text/utf8.h"

JsonWriter::JsonWriter(JsonLayout layout, std::size_t arrayDepth)
    : Shape(layout), BaseDepth(arrayDepth) {
  // Stands for the array opened elsewhere, which gives the items their commas and indentation:
  // with `arrayDepth` 0 they are indented by two spaces.
  Levels.push_back({false, 0});
}

void JsonWriter::NewLine(std::size_t depth) {
  Out.push_back('\n');
  Out.append(2 * depth, ' ');
}

void JsonWriter::Separate() {
  Level& level = Levels.back();
  // The test uses the count before it is raised, so the first item gets no comma.
  if (level.Items++ > 0) {
    Out.push_back(',');
    if (level.Inline && Spaced()) Out.push_back(' ');
  }
  if (!level.Inline && Spaced()) NewLine(BaseDepth + Levels.size());
}

void JsonWriter::BeforeValue() {
  if (AfterKey) {
    AfterKey = false;
    return;
  }
  if (!Levels.empty()) Separate();
}

void JsonWriter::Key(std::string_view name) {
  Separate();
  // One append for the name, its quotes and the colon.
  char key[64];
  // The name needs four more bytes: two quotes, a colon and perhaps a space. Names over 60 bytes
  // are appended in parts.
  if (name.size() + 4 > sizeof key) {
    Out.push_back('"');
    Out.append(name);
    Out.append(Spaced() ? "\": " : "\":");
  } else {
    std::size_t at = 0;
    key[at++] = '"';
    name.copy(key + at, name.size());
    at += name.size();
    key[at++] = '"';
    key[at++] = ':';
    if (Spaced()) key[at++] = ' ';
    Out.append(key, at);
  }
  AfterKey = true;
}

void JsonWriter::Open(char bracket, bool inlined) {
  BeforeValue();
  Out.push_back(bracket);
  // Pushed after BeforeValue, which has to count this container as an item of the level around it.
  Levels.push_back({inlined || InInline(), 0});
}

void JsonWriter::Close(char bracket) {
  const Level level = Levels.back();
  Levels.pop_back();
  // The level is popped first, so the bracket lines up with the outer level; an empty container
  // stays closed up, as [].
  if (level.Items > 0 && !level.Inline && Spaced()) NewLine(BaseDepth + Levels.size());
  Out.push_back(bracket);
}

void JsonWriter::Bytes(std::string_view bytes) {
  BeforeValue();
  AppendJsonBytes(Out, bytes);
}

void JsonWriter::Text(std::string_view utf8) {
  BeforeValue();
  AppendJsonText(Out, utf8);
}

void JsonWriter::Name(std::string_view name) { Text(NameAsUnicode(name)); }

void JsonWriter::Number(std::uint64_t value) {
  BeforeValue();
  AppendNumber(Out, value);
}

void JsonWriter::Tenths(std::uint64_t tenths) {
  BeforeValue();
  AppendNumber(Out, tenths / 10);
  Out.push_back('.');
  Out.push_back(static_cast<char>('0' + tenths % 10));
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  Out.append(value ? "true" : "false");
}

void JsonWriter::Null() {
  BeforeValue();
  Out.append("null");
}

void JsonWriter::RawValue(std::string_view json) {
  BeforeValue();
  Out.append(json);
}

void JsonWriter::AddItemsWrittenElsewhere(std::string_view text, std::size_t count) {
  Out.append(text);
  // The count makes the next item written here start with a comma.
  Levels.back().Items += count;
}
