/*
 * Gives the forms a console in place of windows. Label changes become progress text on stderr,
 * message boxes become printed lines, and the save dialog is answered from the settings. All peers
 * and the backend share one progress object, because a message must end the progress output before
 * it prints. There is no message loop: the program's work has to happen inside the form's show and
 * activate handlers.
 */
#include "ui/console/console_backend.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "ui/backend.h"

namespace {

// Progress: on a terminal one line redrawn in place, otherwise a plain line per stage (the
// byte count is printed when the stage ends rather than after every reply line).
class ProgressLine {
 public:
  void SetLabel(std::size_t index, const std::string& caption) {
    if (TheConsoleSettings().Quiet) return;
    if (Labels.size() <= index) Labels.resize(index + 1);
    if (InPlace) {
      Labels[index] = caption;
      Redraw();
      return;
    }
    // Label 0 starts a new stage and first prints the last count of the previous one. Captions "A"
    // for 0, "10" and "20" for 1, then "B" for 0 print A, 20 and B.
    if (index == 0) {
      FlushCount();
      std::fprintf(stderr, "%s\n", caption.c_str());
    } else {
      PendingCount = true;
    }
    Labels[index] = caption;
  }

  // Ends the progress output before another line of text is printed.
  void Finish() {
    if (InPlace) {
      if (Drawn) std::fputc('\n', stderr);
      Drawn = false;
    } else {
      FlushCount();
    }
    std::fflush(stderr);
  }

 private:
  void Redraw() {
    std::string text;
    for (const std::string& label : Labels) {
      // A caption of "." counts as empty and takes no room in the line.
      if (label.empty() || label == ".") continue;
      if (!text.empty()) text += "  ";
      text += label;
    }
    // The carriage return goes back to the line's start and the escape sequence erases to its end,
    // so a shorter text leaves nothing of a longer one.
    std::fprintf(stderr, "\r%s\x1b[K", text.c_str());
    std::fflush(stderr);
    Drawn = true;
  }

  void FlushCount() {
    // Labels[1] exists only once a label above 0 has been set, hence the size test.
    if (PendingCount && Labels.size() > 1) std::fprintf(stderr, "%s\n", Labels[1].c_str());
    PendingCount = false;
  }

  bool InPlace = IsTerminal(stderr);
  bool Drawn = false;
  bool PendingCount = false;
  std::vector<std::string> Labels;
};

ProgressLine& Progress() {
  static ProgressLine line;
  return line;
}

class ConsolePeer final : public FormPeer {
 public:
  void SetCaption(const std::string&) override {}
  void SetLabelCaption(std::size_t label, const std::string& caption) override {
    Progress().SetLabel(label, caption);
  }
  void Update() override {}
};

class ConsoleBackend final : public UiBackend {
 public:
  void Initialize() override {}
  void SetTitle(const std::string&) override {}
  std::unique_ptr<FormPeer> CreateFormPeer(TForm&) override {
    return std::make_unique<ConsolePeer>();
  }
  void Run(TForm& mainForm) override {
    mainForm.HandleShow();
    mainForm.HandleActivate();
    Progress().Finish();
  }
  void ProcessMessages() override {}
  int MessageBox(const std::string& text, const std::string&, unsigned flags) override {
    Progress().Finish();
    const bool isError = (flags & MB_ICONERROR) != 0;
    // Quiet drops messages but not errors, which go to stderr; either way the answer is 1, the
    // value of an OK button.
    if (!isError && TheConsoleSettings().Quiet) return 1;
    std::FILE* stream = isError ? stderr : stdout;
    std::fprintf(stream, "%s\n", text.c_str());
    std::fflush(stream);
    return 1;
  }
  bool ExecuteSaveDialog(const SaveDialogDescription&, std::string& fileName) override {
    // Without a report path the dialog counts as cancelled and fileName stays as it was.
    if (TheConsoleSettings().ReportPath.empty()) return false;
    fileName = TheConsoleSettings().ReportPath;
    return true;
  }
};

}  // namespace

ConsoleSettings& TheConsoleSettings() {
  static ConsoleSettings settings;
  return settings;
}

UiBackend& TheUiBackend() {
  static ConsoleBackend backend;
  return backend;
}
