// The Qt backend (Linux): a fixed-size QWidget with two QLabels, QFileDialog and
// QMessageBox.
#include "ui/qt/qt_backend.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QSocketNotifier>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/stop_request.h"
#include "ui/backend.h"

// Outside any namespace, as Qt's resource initialiser requires.
static void LoadIconResources() { Q_INIT_RESOURCE(quorvane_icons); }

namespace {

QString FromLocal(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// The size is set in pixels, not points, so the screen's resolution does not change it.
QFont MakeFont(const FontDescription& description) {
  QFont font(QString::fromStdString(description.Name));
  font.setPixelSize(description.HeightPixels);
  font.setBold(description.Bold);
  // Where Tahoma is missing, a bold sans-serif stands in.
  font.setStyleHint(QFont::SansSerif);
  return font;
}

// Qt reads the patterns from the names' parentheses ("Text Files (*.txt)").
QStringList NameFilters(const std::string& filter) {
  QStringList filters;
  // The pattern half is not passed on, so the description has to carry it: "Text Files
  // (*.txt)|*.txt" becomes "Text Files (*.txt)".
  for (const auto& [name, pattern] : SplitFilter(filter)) filters << FromLocal(name);
  return filters;
}

// Reads from the compiled-in resources, so LoadIconResources must have run first; Initialize sees
// to that order.
QIcon ProgramIcon() {
  QIcon icon;
  icon.addFile(QStringLiteral(":/quorvane/quorvane-32.png"), QSize(32, 32));
  icon.addFile(QStringLiteral(":/quorvane/quorvane-16.png"), QSize(16, 16));
  return icon;
}

// The native window of one form. It reports the first activation and close requests to the TForm,
// and leaves the event loop only when no handler of the form is running.
class FormWindow final : public QWidget {
 public:
  explicit FormWindow(TForm& form) : Form(form) {
    const FormDescription& layout = form.Description();
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (layout.SystemMenu) flags |= Qt::WindowSystemMenuHint;
    if (layout.MinimizeButton) flags |= Qt::WindowMinimizeButtonHint;
    if (layout.MaximizeButton) flags |= Qt::WindowMaximizeButtonHint;
    // Set before the window is first shown, because changing the flags of a visible widget hides
    // it.
    setWindowFlags(flags);
    setWindowTitle(FromLocal(layout.Caption));
    setWindowIcon(ProgramIcon());
    if (layout.FixedSize) {
      setFixedSize(layout.ClientWidth, layout.ClientHeight);
    } else {
      resize(layout.ClientWidth, layout.ClientHeight);
    }
    QPalette colours = palette();
    // The window background takes the button colour; the labels paint none of their own and let it
    // show through.
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    setAutoFillBackground(true);
    setFont(MakeFont(layout.Font));
    for (const LabelDescription& description : layout.Labels) {
      // The window is the label's parent and deletes it, so the pointers kept in Labels own
      // nothing. They stand in the order of layout.Labels, which makes a TLabel's index valid here
      // too.
      auto* label = new QLabel(FromLocal(description.Caption), this);
      label->setObjectName(QString::fromStdString(description.Name));
      label->setFont(MakeFont(description.Font));
      // Plain text keeps a caption containing "<" or "&" from being read as markup.
      label->setTextFormat(Qt::PlainText);
      label->move(description.Left, description.Top);
      label->adjustSize();
      Labels.push_back(label);
    }
  }

  void SetLabel(std::size_t index, const std::string& caption) {
    if (index >= Labels.size()) return;
    Labels[index]->setText(FromLocal(caption));
    // No layout manager resizes the labels, so without this a longer caption would be cut off at
    // the old width.
    Labels[index]->adjustSize();
  }

  // A handler that calls ProcessMessages can receive a close while it is still running. The quit
  // is then skipped here and made by the call that follows HandleActivate.
  void CloseIfRequested() {
    if (Form.CloseRequested() && !Form.InEventHandler()) QCoreApplication::quit();
  }

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::WindowActivate && !ActivationSeen) {
      // Set before the call is queued, so that a second activation arriving in the meantime does
      // not queue another.
      ActivationSeen = true;
      // The capture runs from the event loop, not inside the activation event.
      QMetaObject::invokeMethod(
          this,
          [this] {
            Form.HandleActivate();
            CloseIfRequested();
          },
          Qt::QueuedConnection);
    }
    return QWidget::event(event);
  }

  void closeEvent(QCloseEvent* event) override {
    // A close asked for while the capture runs takes effect once it has returned.
    Form.RequestClose();
    // Ignoring the event keeps the window in place; the request is recorded in the form, and the
    // window itself goes when its peer is destroyed.
    event->ignore();
    CloseIfRequested();
  }

 private:
  TForm& Form;
  std::vector<QLabel*> Labels;
  bool ActivationSeen = false;
};

// Owns the FormWindow and is itself owned by the TForm, so the window lives exactly as long as the
// form's peer.
class QtPeer final : public FormPeer {
 public:
  explicit QtPeer(TForm& form) : Window(std::make_unique<FormWindow>(form)) {}
  void SetCaption(const std::string& caption) override {
    Window->setWindowTitle(FromLocal(caption));
  }
  void SetLabelCaption(std::size_t label, const std::string& caption) override {
    Window->SetLabel(label, caption);
  }
  // repaint() paints at once, where update() would wait for the event loop, which a running
  // handler holds up.
  void Update() override { Window->repaint(); }
  FormWindow* Widget() const { return Window.get(); }

 private:
  std::unique_ptr<FormWindow> Window;
};

// Owns the QApplication and the watch on stop requests. Initialize must come before any form is
// created, since a QWidget needs a QApplication, and Finalize after the last form is gone.
class QtBackend final : public UiBackend {
 public:
  void Initialize() override {
    // With an application already there nothing is done, so a second call is harmless; if somebody
    // else created it, App stays empty.
    if (QApplication::instance() != nullptr) return;
    // Without a display Qt would abort the program from inside QApplication; say why instead.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
        std::getenv("QT_QPA_PLATFORM") == nullptr) {
      throw Exception(
          "No graphical display (neither DISPLAY nor WAYLAND_DISPLAY is set). Use quorvane-cli "
          "to capture from a terminal.");
    }
    LoadIconResources();
    // Static because QApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "quorvane";
    static char* argv[] = {name, nullptr};
    App = std::make_unique<QApplication>(argc, argv);
    QApplication::setWindowIcon(ProgramIcon());
    // The end of the loop is decided by CloseIfRequested or a stop request, not by Qt when a
    // window disappears.
    QApplication::setQuitOnLastWindowClosed(false);
    WatchStopRequests();
  }

  void SetTitle(const std::string& title) override {
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationName(FromLocal(title));
  }

  std::unique_ptr<FormPeer> CreateFormPeer(TForm& form) override {
    auto peer = std::make_unique<QtPeer>(form);
    // The first form's window becomes the parent of all dialogs and boxes; later forms do not
    // replace it.
    if (MainWindow == nullptr) MainWindow = peer->Widget();
    return peer;
  }

  void Run(TForm& mainForm) override {
    auto* peer = static_cast<QtPeer*>(mainForm.Peer());
    if (peer == nullptr) return;
    // Must precede show(): HandleActivate ignores an activation until the form has been marked as
    // shown.
    mainForm.HandleShow();
    peer->Widget()->show();
    peer->Widget()->raise();
    peer->Widget()->activateWindow();
    QApplication::exec();
  }

  void ProcessMessages() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    // Before Initialize has succeeded, for example when it threw for want of a display, no box can
    // be shown, so the message goes to stderr.
    if (!App) {
      std::fprintf(stderr, "%s: %s\n", caption.empty() ? "quorvane" : caption.c_str(),
                   text.c_str());
      return 1;
    }
    // The error icon wins when both bits are set. MB_ICONERROR | MB_OK is 0x10, which gives
    // Critical; MB_OK is zero and needs no test.
    const QMessageBox::Icon icon = (flags & MB_ICONERROR) != 0         ? QMessageBox::Critical
                                   : (flags & MB_ICONINFORMATION) != 0 ? QMessageBox::Information
                                                                       : QMessageBox::NoIcon;
    QMessageBox box(icon, FromLocal(caption), FromLocal(text), QMessageBox::Ok, MainWindow);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return 1;
  }

  // On cancel fileName is left untouched. The path comes back in the file system's own encoding,
  // not in that of the dialog's texts.
  bool ExecuteSaveDialog(const SaveDialogDescription& description, std::string& fileName) override {
    QFileDialog dialog(MainWindow, FromLocal(description.Title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog is an ordinary modal QDialog, which the stop handler can find and reject.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Qt asks before overwriting by default, so the option is set when the flag is missing.
    if ((description.Options & ofOverwritePrompt) == 0) {
      dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    }
    dialog.setNameFilters(NameFilters(description.Filter));
    // Added when the typed name has no suffix: "report" with "txt" becomes "report.txt".
    dialog.setDefaultSuffix(FromLocal(description.DefaultExt));
    dialog.setSizeGripEnabled((description.Options & ofEnableSizing) != 0);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    const QByteArray path = QFile::encodeName(dialog.selectedFiles().constFirst());
    fileName.assign(path.constData(), static_cast<std::size_t>(path.size()));
    return true;
  }

  // Names are appended, so the caller passes an empty vector, as TOpenDialog::Execute does.
  bool ExecuteOpenDialog(const OpenDialogDescription& description,
                         std::vector<std::string>& fileNames) override {
    QFileDialog dialog(MainWindow, FromLocal(description.Title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setNameFilters(NameFilters(description.Filter));
    if (dialog.exec() != QDialog::Accepted) return false;
    for (const QString& file : dialog.selectedFiles()) {
      const QByteArray path = QFile::encodeName(file);
      fileNames.emplace_back(path.constData(), static_cast<std::size_t>(path.size()));
    }
    return !fileNames.empty();
  }

  // Through xdg-open or the desktop's own opener, as QDesktopServices finds them.
  bool OpenDocument(const std::string& path) override {
    // Reverses the encodeName of the dialogs, so a path they returned names the same file again.
    const QString name =
        QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    return QDesktopServices::openUrl(QUrl::fromLocalFile(name));
  }

  // The notifier goes before the application whose event loop serves it. MainWindow is only
  // cleared, because the form's peer owns the window.
  void Finalize() override {
    MainWindow = nullptr;
    StopWatch.reset();
    App.reset();
  }

  QWidget* MainWindow = nullptr;

 private:
  // A signal to stop: the open dialog or box is dismissed, so that the capture run (whose waits
  // a stop also ends) returns, and the event loop ends.
  void WatchStopRequests() {
    const int descriptor = StopRequestDescriptor();
    if (descriptor < 0) return;
    StopWatch = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    QObject::connect(StopWatch.get(), &QSocketNotifier::activated, [this] {
      // Nothing here reads the descriptor, so while it stayed readable the notifier would fire
      // again and again.
      StopWatch->setEnabled(false);
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        // Makes the dialog's exec() return as cancelled, which lets the handler waiting on it
        // carry on and return.
        dialog->reject();
      }
      QCoreApplication::quit();
    });
  }

  // Declared before StopWatch, so that plain destruction also removes the notifier first.
  std::unique_ptr<QApplication> App;
  std::unique_ptr<QSocketNotifier> StopWatch;
};

QtBackend& Backend() {
  static QtBackend backend;
  return backend;
}

}  // namespace

UiBackend& TheUiBackend() { return Backend(); }

// Valid only for forms whose peer this backend made, since the cast is unchecked; null when the
// form has no peer.
QWidget* QtWindowOf(TForm& form) {
  auto* peer = static_cast<QtPeer*>(form.Peer());
  return peer != nullptr ? peer->Widget() : nullptr;
}
