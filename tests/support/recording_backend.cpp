/*
 * Stands in for the window system by writing what the program does into one shared record, which
 * the peer and the backend both reach through Recorded(). Events from both go into a single list,
 * so a test can check their order. Answers and hooks are read from the same record at the moment
 * of each call, so a test sets them after ResetRecorded and before the step that uses them.
 */
#include "tests/support/recording_backend.h"

namespace {

class RecordingPeer final : public FormPeer {
 public:
  void SetCaption(const std::string& caption) override { Recorded().Captions.push_back(caption); }
  void SetLabelCaption(std::size_t label, const std::string& caption) override {
    // With two histories, label 3 grows the list to four and leaves label 2 an empty one.
    if (Recorded().LabelHistory.size() <= label) Recorded().LabelHistory.resize(label + 1);
    Recorded().LabelHistory[label].push_back(caption);
  }
  void Update() override { Recorded().Events.push_back("update"); }
};

class RecordingBackend final : public UiBackend {
 public:
  void Initialize() override { Recorded().Events.push_back("initialize"); }
  void SetTitle(const std::string&) override {}
  std::unique_ptr<FormPeer> CreateFormPeer(TForm& form) override {
    // Not owned: the form must outlive later ProcessMessages and save dialog calls, which go
    // through this pointer.
    Recorded().Form = &form;
    return std::make_unique<RecordingPeer>();
  }
  void Run(TForm& form) override {
    Recorded().Events.push_back("show");
    form.HandleShow();
    // Returns once the activations are delivered, without waiting for a close; with 0 the form is
    // only shown.
    for (int i = 0; i < Recorded().ActivationsInRun; ++i) {
      Recorded().Events.push_back("activate");
      form.HandleActivate();
    }
  }
  void ProcessMessages() override {
    ++Recorded().ProcessMessagesCalls;
    // The hook runs first, so it can set CloseButtonDuringRun and have the close requested in this
    // same call.
    if (Recorded().OnProcessMessages) Recorded().OnProcessMessages();
    if (Recorded().CloseButtonDuringRun && Recorded().Form != nullptr) {
      Recorded().Form->RequestClose();
      // A second activation arriving mid-run must not start a second capture.
      Recorded().Form->HandleActivate();
    }
  }
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    Recorded().Events.push_back("box");
    Recorded().Boxes.push_back({text, caption, flags});
    return 1;
  }
  bool ExecuteSaveDialog(const SaveDialogDescription&, std::string& fileName) override {
    Recorded().Events.push_back("dialog:" + (Recorded().Form ? Recorded().Form->Caption() : ""));
    // A cancelled dialog still leaves its event, and fileName stays as the caller had it.
    if (Recorded().SaveAnswer.empty()) return false;
    fileName = Recorded().SaveAnswer;
    return true;
  }
  bool ExecuteOpenDialog(const OpenDialogDescription&,
                         std::vector<std::string>& fileNames) override {
    Recorded().Events.push_back("open-dialog");
    // Unlike the save dialog, cancelling here empties the caller's list.
    fileNames = Recorded().OpenAnswer;
    return !fileNames.empty();
  }
  bool OpenDocument(const std::string& path) override {
    Recorded().Events.push_back("open-document");
    Recorded().OpenedDocuments.push_back(path);
    return Recorded().DocumentsOpen;
  }
};

}  // namespace

RecordingUi& Recorded() {
  static RecordingUi recorded;
  return recorded;
}

// Assigns over the same object, so references to it stay valid, while Form is null until the next
// CreateFormPeer.
void ResetRecorded() { Recorded() = RecordingUi{}; }

UiBackend& TheUiBackend() {
  static RecordingBackend backend;
  return backend;
}
