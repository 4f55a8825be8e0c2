// Answers another program's save dialog under Wine the way an operator would, but without a
// keyboard: the name goes into the dialog's file name field as UTF-16 text, then Save is
// pressed. xdotool cannot be relied on to type characters outside the keyboard layout, and
// names in Cyrillic or Chinese are what this is for.
// usage: answer_save_dialog.exe DIALOG-TITLE FILE-NAME
#include <windows.h>
// clang-format off
#include <dlgs.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <string>

namespace {

constexpr int kTenthsToWait = 600;

HWND WaitForDialog(const wchar_t* title) {
  for (int tenth = 0; tenth < kTenthsToWait; ++tenth) {
    if (HWND dialog = FindWindowW(L"#32770", title)) return dialog;
    Sleep(100);
  }
  return nullptr;
}

// The Explorer-style dialog has a combo box for the name (cmb13), older ones an edit box.
HWND NameField(HWND dialog) {
  HWND field = GetDlgItem(dialog, cmb13);
  return field != nullptr ? field : GetDlgItem(dialog, edt1);
}

// The field belongs to another process: its text goes there and back as messages.
std::wstring TextOf(HWND field) {
  wchar_t text[1024] = {};
  SendMessageW(field, WM_GETTEXT, sizeof text / sizeof text[0], reinterpret_cast<LPARAM>(text));
  return text;
}

}  // namespace

int main() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count != 3) {
    std::fputs("usage: answer_save_dialog.exe DIALOG-TITLE FILE-NAME\n", stderr);
    return 2;
  }
  const std::wstring name = arguments[2];
  HWND dialog = WaitForDialog(arguments[1]);
  if (dialog == nullptr) {
    std::fputs("no such dialog\n", stderr);
    return 3;
  }
  HWND field = NameField(dialog);
  if (field == nullptr) {
    std::fputs("the dialog has no file name field\n", stderr);
    return 4;
  }
  SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
  if (TextOf(field) != name) {
    std::fputs("the file name field did not take the name\n", stderr);
    return 5;
  }
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  return 0;
}
