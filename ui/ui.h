// The window framework that the main window is written against: application, form, label,
// save dialog and exception. One backend (Qt, Win32 or console) is linked into each program.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/form_description.h"

// Message-box flags, with the values of the Win32 constants of the same names.
#ifndef MB_OK
#define MB_OK 0x00000000U
#define MB_ICONERROR 0x00000010U
#define MB_ICONINFORMATION 0x00000040U
#endif

class TObject {
 public:
  virtual ~TObject() = default;
};

class Exception {
 public:
  explicit Exception(std::string message) : Text(std::move(message)) {}
  virtual ~Exception() = default;
  const std::string& Message() const { return Text; }

 private:
  std::string Text;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

class TForm;

// The native window behind a form, provided by the backend.
class FormPeer {
 public:
  virtual ~FormPeer() = default;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetLabelCaption(std::size_t label, const std::string& caption) = 0;
  virtual void Update() = 0;
};

class TLabel : public TObject {
 public:
  TLabel(TForm& form, std::size_t index, const LabelDescription& description);
  void SetCaption(const std::string& caption);
  const std::string& Caption() const { return Text; }
  const std::string& Name() const { return Description.Name; }

 private:
  TForm& Form;
  std::size_t Index;
  LabelDescription Description;
  std::string Text;
};

class TSaveDialog : public TObject {
 public:
  explicit TSaveDialog(const SaveDialogDescription& description) : Description(description) {}
  // Shows the dialog modally: true when the operator chose a file.
  bool Execute();
  const std::string& FileName() const { return Chosen; }

 private:
  SaveDialogDescription Description;
  std::string Chosen;
};

class TOpenDialog : public TObject {
 public:
  explicit TOpenDialog(const OpenDialogDescription& description) : Description(description) {}
  // Shows the dialog modally: true when the user chose a file or more.
  bool Execute();
  const std::vector<std::string>& Files() const { return Chosen; }

 private:
  OpenDialogDescription Description;
  std::vector<std::string> Chosen;
};

class TForm : public TObject {
 public:
  TForm(TObject* owner, const FormDescription& description);
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  void SetCaption(const std::string& caption);
  const std::string& Caption() const { return CaptionText; }
  // Paints whatever waits to be repainted, at once.
  void Update();
  // Asks the program to end; takes effect once the running event handler has returned.
  void Close();

  TNotifyEvent OnShow;
  TNotifyEvent OnActivate;

  // For the backends.
  const FormDescription& Description() const { return Layout; }
  FormPeer* Peer() { return NativeWindow.get(); }
  TLabel* Label(const std::string& name);
  TSaveDialog* SaveDialog() { return Dialog.get(); }
  void HandleShow();      // before the window is first visible
  void HandleActivate();  // on every activation; the handler runs on the first only
  bool CloseRequested() const { return Closing; }
  bool InEventHandler() const { return HandlerDepth > 0; }
  void RequestClose() { Closing = true; }

 private:
  void RunHandler(const TNotifyEvent& handler);

  FormDescription Layout;
  std::string CaptionText;
  std::unique_ptr<FormPeer> NativeWindow;
  std::vector<std::unique_ptr<TLabel>> Labels;
  std::unique_ptr<TSaveDialog> Dialog;
  bool Shown = false;
  bool Activated = false;
  bool Closing = false;
  int HandlerDepth = 0;
};

class TApplication : public TObject {
 public:
  void Initialize();
  void SetTitle(const std::string& title);
  const std::string& Title() const { return TitleText; }

  // Constructs the form with the application as owner; the first one becomes the main form.
  template <typename Form>
  void CreateForm(Form*& reference) {
    auto form = std::make_unique<Form>(this);
    reference = form.get();
    if (MainForm == nullptr) MainForm = form.get();
    Forms.push_back(std::move(form));
  }

  // Shows the main form and handles messages until the program is asked to end.
  void Run();
  void ProcessMessages();
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags);
  void ShowException(const Exception& exception);
  // Opens the file in the program the system has for it; false when none could be started.
  bool OpenDocument(const std::string& path);
  // Destroys the forms and releases the window system (at the end of the program).
  void DestroyForms();

  TForm* MainWindow() const { return MainForm; }

 private:
  std::string TitleText;
  TForm* MainForm = nullptr;
  std::vector<std::unique_ptr<TForm>> Forms;
};

extern TApplication* Application;
