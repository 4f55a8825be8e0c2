// JSON written as it goes: objects and arrays nested to any depth, each value escaped as
// json_text.h escapes it, the layout kept by the writer rather than by its callers. The text
// gathers in the writer's buffer; a streaming caller hands it on (and clears it) after each
// piece, so that a document of any size needs no more memory than its deepest piece.
//
// Two layouts: indented (two spaces a level, as people read it and as jq prints it) and
// compact (no white space at all: JSON Lines). An inline container keeps its items on one
// line (", " and ": " between them when indented), and so do the containers inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class JsonLayout { Indented, Compact };

class JsonWriter {
 public:
  explicit JsonWriter(JsonLayout layout) : Shape(layout) {}
  // A writer for the items of an array that another writer opens at `arrayDepth` (its Depth()
  // there): the items it writes are handed over with AddItemsWrittenElsewhere.
  JsonWriter(JsonLayout layout, std::size_t arrayDepth);

  void BeginObject() { Open('{', false); }
  void BeginArray() { Open('[', false); }
  void BeginInlineObject() { Open('{', true); }
  void BeginInlineArray() { Open('[', true); }
  void EndObject() { Close('}'); }
  void EndArray() { Close(']'); }

  // The name of the next member of the object being written: one of the program's own, plain
  // ASCII that needs no escaping.
  void Key(std::string_view name);

  // A report's bytes, each byte the character of the same code point.
  void Bytes(std::string_view bytes);
  // UTF-8 text (the program's own words, a device's description).
  void Text(std::string_view utf8);
  // A file's name, every byte kept (NameAsUnicode in text/utf8.h).
  void Name(std::string_view name);
  void Number(std::uint64_t value);
  // A number with one decimal, given in tenths: 43 is 4.3.
  void Tenths(std::uint64_t tenths);
  void Bool(bool value);
  void Null();
  // A whole JSON value another writer wrote (compact), as it stands.
  void RawValue(std::string_view json);

  // Items of the array being written that another writer wrote (one made with `arrayDepth`
  // at this array's depth): their text and how many there are.
  void AddItemsWrittenElsewhere(std::string_view text, std::size_t count);

  JsonLayout Layout() const { return Shape; }
  // How many levels are open, those opened elsewhere included.
  std::size_t Depth() const { return BaseDepth + Levels.size(); }

  std::string& Buffer() { return Out; }
  const std::string& Buffer() const { return Out; }

 private:
  struct Level {
    bool Inline;
    std::size_t Items;
  };

  void Open(char bracket, bool inlined);
  void Close(char bracket);
  // What goes before a value: nothing after a key, else the separator and line of an item.
  void BeforeValue();
  void Separate();
  bool Spaced() const { return Shape == JsonLayout::Indented; }
  bool InInline() const { return !Levels.empty() && Levels.back().Inline; }
  void NewLine(std::size_t depth);

  JsonLayout Shape;
  std::vector<Level> Levels;
  std::size_t BaseDepth = 0;  // levels opened elsewhere, around what this writer writes
  bool AfterKey = false;
  std::string Out;
};
