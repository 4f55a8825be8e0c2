// A ui backend for tests: no window; it records what the program shows and answers the
// save dialog with a path the test chose.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/backend.h"

struct ShownBox {
  std::string Text;
  std::string Caption;
  unsigned Flags;
};

struct RecordingUi {
  std::string SaveAnswer;               // empty: the dialog is cancelled
  std::vector<std::string> OpenAnswer;  // empty: the open dialog is cancelled
  std::vector<std::string> OpenedDocuments;
  bool DocumentsOpen = true;  // whether a browser "starts"
  std::vector<std::string> Captions;
  std::vector<std::vector<std::string>> LabelHistory{2};
  std::vector<ShownBox> Boxes;
  std::vector<std::string> Events;  // "show", "activate", "update", "messages", "box"
  int ProcessMessagesCalls = 0;
  // Activations that the "window system" delivers in Run, after the show.
  int ActivationsInRun = 1;
  bool CloseButtonDuringRun = false;
  TForm* Form = nullptr;
  std::function<void()> OnProcessMessages;
};

RecordingUi& Recorded();
void ResetRecorded();
