// UTF-8 read a character at a time, for the escaping functions that let through what is
// valid and printable and show everything else as what it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length (2 to 4) of the valid UTF-8 character of more than one byte at `at`, its code
// point in `code`; 0 when the bytes there are no such character (a lone or overlong byte, a
// surrogate).
std::size_t Utf8CharacterAt(std::string_view text, std::size_t at, unsigned& code);

// The same for a character that also prints: no C1 control, no line or paragraph separator.
std::size_t PrintableUtf8Length(std::string_view text, std::size_t at);

// Whether `code` is a format character that reorders or hides text where it is shown: the
// bidirectional marks, embeddings, overrides and isolates (U+202E turns "exe.txt" into
// "txt.exe"), the zero-width spaces and joiners, the invisible operators, the byte-order mark,
// the soft hyphen, the interlinear annotation marks and the tags.
bool IsHidingFormatCharacter(unsigned code);

// The same as PrintableUtf8Length for a terminal, where none of those may pass either.
std::size_t TerminalUtf8Length(std::string_view text, std::size_t at);

// A file's name as Unicode text that keeps every byte, for data that other programs read
// (JSON, CSV): a name that is UTF-8 is itself; a byte that is no UTF-8, and each byte of a
// character from U+EF80 to U+EFFF, becomes the character U+EF00 + the byte (U+EF80 to U+EFFF,
// private use). Read back, each character of U+EF80 to U+EFFF is one byte and every other
// character its UTF-8 bytes, so two names never give one text.
std::string NameAsUnicode(std::string_view name);
