// What each ui backend provides. Exactly one backend is linked into a program.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/ui.h"

class UiBackend {
 public:
  virtual ~UiBackend() = default;
  virtual void Initialize() = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual std::unique_ptr<FormPeer> CreateFormPeer(TForm& form) = 0;
  // Raises the form's HandleShow before it is visible, HandleActivate when it becomes
  // active, and handles messages until CloseRequested() holds outside an event handler.
  virtual void Run(TForm& mainForm) = 0;
  virtual void ProcessMessages() = 0;
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
  virtual bool ExecuteSaveDialog(const SaveDialogDescription& dialog, std::string& fileName) = 0;
  // Shows the dialog modally: true when the user chose one file or more.
  virtual bool ExecuteOpenDialog(const OpenDialogDescription& dialog,
                                 std::vector<std::string>& fileNames) = 0;
  // Opens a file in the program the system has for it (a page in the user's browser), without
  // waiting for that program. False when none could be started.
  virtual bool OpenDocument(const std::string& path) = 0;
  // Releases the window system once every form is gone, before the program's exit.
  virtual void Finalize() {}
};

UiBackend& TheUiBackend();
