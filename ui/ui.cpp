/*
 * Ties the program's forms, labels and dialogs to whichever backend TheUiBackend() returns.
 * Captions are stored here and passed on to the native window, so reading one never asks the
 * backend. The backend calls HandleShow and then HandleActivate; both run their handler through
 * RunHandler, whose depth count tells the backend when a close has to wait.
 */
#include "ui/ui.h"

#include "ui/backend.h"

namespace {
TApplication theApplication;
}

TApplication* Application = &theApplication;

TLabel::TLabel(TForm& form, std::size_t index, const LabelDescription& description)
    : Form(form), Index(index), Description(description), Text(description.Caption) {}

void TLabel::SetCaption(const std::string& caption) {
  Text = caption;
  if (FormPeer* peer = Form.Peer()) peer->SetLabelCaption(Index, caption);
}

bool TSaveDialog::Execute() {
  std::string fileName;
  if (!TheUiBackend().ExecuteSaveDialog(Description, fileName)) return false;
  // Set only on success, so a cancelled dialog leaves the earlier choice in FileName().
  Chosen = fileName;
  return true;
}

bool TOpenDialog::Execute() {
  std::vector<std::string> files;
  if (!TheUiBackend().ExecuteOpenDialog(Description, files) || files.empty()) return false;
  Chosen = std::move(files);
  return true;
}

TForm::TForm(TObject* /*owner*/, const FormDescription& description)
    : Layout(description), CaptionText(description.Caption) {
  for (std::size_t i = 0; i < Layout.Labels.size(); ++i) {
    Labels.push_back(std::make_unique<TLabel>(*this, i, Layout.Labels[i]));
  }
  Dialog = std::make_unique<TSaveDialog>(Layout.SaveDialog);
  // Created last, because the backend reads the finished Layout through the form while building
  // the window.
  NativeWindow = TheUiBackend().CreateFormPeer(*this);
}

TForm::~TForm() = default;

void TForm::SetCaption(const std::string& caption) {
  CaptionText = caption;
  if (NativeWindow) NativeWindow->SetCaption(caption);
}

void TForm::Update() {
  if (NativeWindow) NativeWindow->Update();
}

void TForm::Close() { Closing = true; }

TLabel* TForm::Label(const std::string& name) {
  for (auto& label : Labels) {
    if (label->Name() == name) return label.get();
  }
  return nullptr;
}

void TForm::HandleShow() {
  if (Shown) return;
  Shown = true;
  RunHandler(OnShow);
}

void TForm::HandleActivate() {
  if (!Shown || Activated) return;
  // Marked before the handler runs, so an activation delivered while it pumps messages does not
  // start it again.
  Activated = true;
  RunHandler(OnActivate);
}

void TForm::RunHandler(const TNotifyEvent& handler) {
  if (!handler) return;
  ++HandlerDepth;
  // As the framework does: an exception escaping a handler is shown and the program goes on.
  try {
    handler(this);
  } catch (const Exception& error) {
    Application->ShowException(error);
  } catch (...) {
    // Anything not derived from Exception, std::exception included, shows as a box without text.
    Application->ShowException(Exception(""));
  }
  --HandlerDepth;
}

void TApplication::Initialize() { TheUiBackend().Initialize(); }

void TApplication::SetTitle(const std::string& title) {
  TitleText = title;
  TheUiBackend().SetTitle(title);
}

void TApplication::Run() {
  if (MainForm != nullptr) TheUiBackend().Run(*MainForm);
}

void TApplication::ProcessMessages() { TheUiBackend().ProcessMessages(); }

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  return TheUiBackend().MessageBox(text, caption, flags);
}

void TApplication::ShowException(const Exception& exception) {
  MessageBox(exception.Message(), TitleText, MB_ICONERROR | MB_OK);
}

bool TApplication::OpenDocument(const std::string& path) {
  return TheUiBackend().OpenDocument(path);
}

// Forms go in reverse order of creation, and before Finalize, because their native windows need
// the window system until they are destroyed.
void TApplication::DestroyForms() {
  while (!Forms.empty()) Forms.pop_back();
  MainForm = nullptr;
  TheUiBackend().Finalize();
}
