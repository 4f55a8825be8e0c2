// The Win32 backend: a plain window with STATIC labels, the common save dialog and message
// boxes (their wide forms, so that any file name shows as it is). No library beyond the
// system's.
// clang-format off
// <windows.h> first: the other system headers build on it.
#include "platform/win32_lean.h"
#include "platform/win32_wide_text.h"
#include <commdlg.h>
#include <shellapi.h>
// clang-format on

#include <string>
#include <vector>

#include "ui/backend.h"

namespace {

constexpr const char* kWindowClass = "QuorvaneMainWindow";
constexpr UINT kRunActivateHandler = WM_APP + 1;
// Paths as long as the system allows, not the 260 characters of MAX_PATH.
constexpr DWORD kPathBufferCharacters = 32768;
// Room for the names of a few thousand files picked at once.
constexpr DWORD kOpenBufferCharacters = 1U << 20;

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

// Converts the description's pixels, designed at its pixels per inch, to the screen's.
class DpiScale {
 public:
  explicit DpiScale(int designPixelsPerInch) : Design(designPixelsPerInch), Screen(Design) {
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return;
    const int ppi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    if (ppi > 0) Screen = ppi;
  }
  int operator()(int designPixels) const { return MulDiv(designPixels, Screen, Design); }

 private:
  int Design;
  int Screen;
};

HFONT MakeFont(const FontDescription& font, const DpiScale& scale) {
  return CreateFontA(-scale(font.HeightPixels), 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, FALSE,
                     FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, font.Name.c_str());
}

class Win32Peer final : public FormPeer {
 public:
  explicit Win32Peer(TForm& form) : Form(form) {
    const FormDescription& layout = form.Description();
    const DpiScale Scale(layout.PixelsPerInch);
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    if (layout.SystemMenu) style |= WS_SYSMENU;
    if (layout.MinimizeButton) style |= WS_MINIMIZEBOX;
    if (layout.MaximizeButton) style |= WS_MAXIMIZEBOX;
    if (!layout.FixedSize) style |= WS_THICKFRAME;
    RECT frame{0, 0, Scale(layout.ClientWidth), Scale(layout.ClientHeight)};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    Window = CreateWindowExA(0, kWindowClass, layout.Caption.c_str(), style, CW_USEDEFAULT,
                             CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                             nullptr, nullptr, Instance(), this);
    for (const LabelDescription& label : layout.Labels) {
      HFONT font = MakeFont(label.Font, Scale);
      HWND control = CreateWindowExA(
          0, "STATIC", label.Caption.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
          Scale(label.Left), Scale(label.Top), 1, 1, Window, nullptr, Instance(), nullptr);
      SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
      Labels.push_back({control, font});
      FitToText(Labels.size() - 1, label.Caption);
    }
  }

  ~Win32Peer() override {
    if (Window != nullptr) DestroyWindow(Window);
    for (const LabelControl& label : Labels) DeleteObject(label.Font);
  }

  void SetCaption(const std::string& caption) override { SetWindowTextA(Window, caption.c_str()); }

  void SetLabelCaption(std::size_t label, const std::string& caption) override {
    if (label >= Labels.size()) return;
    // Grow first, then change the text, and have the whole control painted again: a label
    // that only repainted its old extent would leave stale or missing text behind.
    FitToText(label, caption);
    SetWindowTextA(Labels[label].Control, caption.c_str());
    InvalidateRect(Labels[label].Control, nullptr, TRUE);
  }

  void Update() override {
    RedrawWindow(Window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  }

  HWND Handle() const { return Window; }
  // The window is known from WM_NCCREATE on, before CreateWindowExA has returned.
  void Attach(HWND window) { Window = window; }

  // `window` is the handle the message came with: after WM_DESTROY the member is cleared, and
  // the messages that still follow (WM_NCDESTROY) go to the default procedure with their own.
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_ACTIVATE:
        // The capture runs from the message loop, not inside the activation message.
        if (LOWORD(wParam) != WA_INACTIVE && !ActivationPosted) {
          ActivationPosted = true;
          PostMessageA(Window, kRunActivateHandler, 0, 0);
        }
        break;
      case kRunActivateHandler:
        Form.HandleActivate();
        CloseIfRequested();
        return 0;
      case WM_CTLCOLORSTATIC:
        SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
        SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      case WM_CLOSE:
        // Closing while the capture runs takes effect once it has returned.
        Form.RequestClose();
        if (!Form.InEventHandler()) DestroyWindow(Window);
        return 0;
      case WM_DESTROY:
        Window = nullptr;
        PostQuitMessage(0);
        return 0;
      default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }

 private:
  void CloseIfRequested() {
    if (Form.CloseRequested() && !Form.InEventHandler() && Window != nullptr) {
      DestroyWindow(Window);
    }
  }

  struct LabelControl {
    HWND Control;
    HFONT Font;
  };

  void FitToText(std::size_t label, const std::string& text) {
    HDC dc = GetDC(Labels[label].Control);
    HGDIOBJ previous = SelectObject(dc, Labels[label].Font);
    SIZE extent{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, previous);
    ReleaseDC(Labels[label].Control, dc);
    SetWindowPos(Labels[label].Control, nullptr, 0, 0, extent.cx + 1, extent.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  TForm& Form;
  HWND Window = nullptr;
  std::vector<LabelControl> Labels;
  bool ActivationPosted = false;
};

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    auto* peer = static_cast<Win32Peer*>(create->lpCreateParams);
    peer->Attach(window);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(peer));
  }
  auto* peer = reinterpret_cast<Win32Peer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (peer == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  return peer->OnMessage(window, message, wParam, lParam);
}

std::wstring FilterForDialog(const std::string& filter) {
  std::wstring result;
  for (const auto& [description, pattern] : SplitFilter(filter)) {
    result += WideFromUtf8(description);
    result.push_back(L'\0');
    result += WideFromUtf8(pattern);
    result.push_back(L'\0');
  }
  result.push_back(L'\0');
  return result;
}

// What an open dialog that allows several files hands back: one full path, or the folder and
// then each name, every one ended by a NUL and the list by a second.
std::vector<std::string> ChosenFiles(const wchar_t* list) {
  std::vector<std::wstring> parts;
  for (const wchar_t* at = list; *at != L'\0'; at += parts.back().size() + 1)
    parts.emplace_back(at);
  if (parts.size() <= 1) {
    return parts.empty() ? std::vector<std::string>{} : std::vector{Utf8FromWide(parts.front())};
  }
  std::wstring folder = parts.front();
  if (folder.back() != L'\\') folder.push_back(L'\\');
  std::vector<std::string> files;
  for (std::size_t i = 1; i < parts.size(); ++i) files.push_back(Utf8FromWide(folder + parts[i]));
  return files;
}

// What the save and the open dialog have in common: the owner, the filter, the title and the
// buffer the chosen name or names come back in (the texts live as long as the request).
struct FileDialogRequest {
  FileDialogRequest(HWND owner, const std::string& filterText, const std::string& titleText,
                    std::vector<wchar_t>& buffer)
      : Filter(FilterForDialog(filterText)), Title(WideFromUtf8(titleText)) {
    Fields.lStructSize = sizeof Fields;
    Fields.hwndOwner = owner;
    Fields.lpstrFilter = Filter.c_str();
    Fields.nFilterIndex = 1;
    Fields.lpstrFile = buffer.data();
    Fields.nMaxFile = static_cast<DWORD>(buffer.size());
    Fields.lpstrTitle = Title.c_str();
  }
  FileDialogRequest(const FileDialogRequest&) = delete;
  FileDialogRequest& operator=(const FileDialogRequest&) = delete;

  std::wstring Filter;
  std::wstring Title;
  OPENFILENAMEW Fields{};
};

class Win32Backend final : public UiBackend {
 public:
  void Initialize() override {
    SetProcessDPIAware();
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = Instance();
    windowClass.hIcon = LoadIconA(Instance(), "MAINICON");
    windowClass.hIconSm =
        static_cast<HICON>(LoadImageA(Instance(), "MAINICON", IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExA(&windowClass);
  }

  void SetTitle(const std::string&) override {}

  std::unique_ptr<FormPeer> CreateFormPeer(TForm& form) override {
    auto peer = std::make_unique<Win32Peer>(form);
    if (MainPeer == nullptr) MainPeer = peer.get();
    return peer;
  }

  void Run(TForm& mainForm) override {
    auto* peer = static_cast<Win32Peer*>(mainForm.Peer());
    if (peer == nullptr || peer->Handle() == nullptr) return;
    mainForm.HandleShow();
    ShowWindow(peer->Handle(), SW_SHOWNORMAL);
    UpdateWindow(peer->Handle());
    SetForegroundWindow(peer->Handle());
    MSG message{};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }

  void ProcessMessages() override {
    MSG message{};
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        return;
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    // The text may name a file in any script: UTF-8 inside, the wide API outside.
    return MessageBoxW(Owner(), WideFromUtf8(text).c_str(), WideFromUtf8(caption).c_str(),
                       flags | MB_SETFOREGROUND);
  }

  bool ExecuteSaveDialog(const SaveDialogDescription& dialog, std::string& fileName) override {
    std::vector<wchar_t> path(kPathBufferCharacters, L'\0');
    FileDialogRequest request(Owner(), dialog.Filter, dialog.Title, path);
    const std::wstring extension = WideFromUtf8(dialog.DefaultExt);
    request.Fields.lpstrDefExt = extension.c_str();
    request.Fields.Flags = OFN_EXPLORER;
    if ((dialog.Options & ofOverwritePrompt) != 0) request.Fields.Flags |= OFN_OVERWRITEPROMPT;
    if ((dialog.Options & ofHideReadOnly) != 0) request.Fields.Flags |= OFN_HIDEREADONLY;
    if ((dialog.Options & ofPathMustExist) != 0) request.Fields.Flags |= OFN_PATHMUSTEXIST;
    if ((dialog.Options & ofEnableSizing) != 0) request.Fields.Flags |= OFN_ENABLESIZING;
    // The wide dialog: a folder named in Cyrillic or Chinese on a Western system comes back
    // whole, as UTF-8.
    if (!GetSaveFileNameW(&request.Fields)) return false;
    fileName = Utf8FromWide(path.data());
    return true;
  }

  bool ExecuteOpenDialog(const OpenDialogDescription& dialog,
                         std::vector<std::string>& fileNames) override {
    std::vector<wchar_t> list(kOpenBufferCharacters, L'\0');
    FileDialogRequest request(Owner(), dialog.Filter, dialog.Title, list);
    request.Fields.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST |
                           OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLESIZING;
    if (!GetOpenFileNameW(&request.Fields)) return false;
    fileNames = ChosenFiles(list.data());
    return !fileNames.empty();
  }

  bool OpenDocument(const std::string& path) override {
    HWND owner = Owner();
    // ShellExecuteW's result is no handle but a number above 32 on success.
    const auto started = reinterpret_cast<INT_PTR>(
        ShellExecuteW(owner, L"open", WideFromUtf8(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return started > 32;
  }

 private:
  HWND Owner() const { return MainPeer != nullptr ? MainPeer->Handle() : nullptr; }

  Win32Peer* MainPeer = nullptr;
};

}  // namespace

UiBackend& TheUiBackend() {
  static Win32Backend backend;
  return backend;
}
