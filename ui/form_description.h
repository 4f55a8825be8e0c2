// What a form description holds: the window, its labels and its save dialog, with the
// settings that every backend reads and honours.
#pragma once

#include <string>
#include <vector>

struct FontDescription {
  std::string Name;
  int HeightPixels = 0;  // character height at 96 pixels per inch
  bool Bold = false;
};

struct LabelDescription {
  std::string Name;
  int Left = 0;
  int Top = 0;
  std::string Caption;
  FontDescription Font;
};

// Save-dialog options, named after the framework's.
enum SaveDialogOption : unsigned {
  ofOverwritePrompt = 1u << 0,
  ofHideReadOnly = 1u << 1,
  ofPathMustExist = 1u << 2,
  ofEnableSizing = 1u << 3,
};

struct SaveDialogDescription {
  std::string Name;
  std::string Title;
  std::string Filter;  // "description|pattern|description|pattern"
  std::string DefaultExt;
  unsigned Options = 0;
};

// A dialog that picks existing files to open, several at once.
struct OpenDialogDescription {
  std::string Title;
  std::string Filter;  // as the save dialog's
};

struct FormDescription {
  std::string Name;
  std::string Caption;
  int ClientWidth = 0;
  int ClientHeight = 0;
  int PixelsPerInch = 96;
  bool FixedSize = true;  // single border: the operator cannot resize the window
  bool SystemMenu = true;
  bool MinimizeButton = true;
  bool MaximizeButton = true;
  FontDescription Font;
  std::vector<LabelDescription> Labels;
  SaveDialogDescription SaveDialog;
};

// A filter split into its (description, pattern) pairs.
std::vector<std::pair<std::string, std::string>> SplitFilter(const std::string& filter);
