/*
 * Runs the window program from initialisation to the destruction of its forms, showing either
 * report views or the capture window.
 */
#include "app/startup.h"

#include "app/argument_text.h"
#include "app/port_words.h"
#include "app/window_views.h"
#include "capture/messages.h"
#include "mainform/tform1.h"

namespace {

// The form is set up completely before Run, which holds control until the message loop ends.
void RunCaptureWindow(const std::string& argumentText) {
  Application->CreateForm(Form1);
  Form1->SetPortAdviser(PortAdviceFor);
  int port = 0;
  if (FindPortOption(argumentText, port)) Form1->SetComPort(port);
  if (AsksForViewAfterCapture(argumentText)) Form1->AfterReport = ShowViewAfterCapture;
  Application->Run();
}

}  // namespace

int RunWindowProgram(const std::string& argumentText, const std::vector<std::string>& arguments) {
  try {
    Application->Initialize();
    Application->SetTitle(kApplicationTitle);
    if (arguments.size() > 1 && AsksForReportView({arguments.begin() + 1, arguments.end()})) {
      // The option itself is skipped; with no files after it the list is empty, and the open
      // dialog asks.
      ShowReportViews({arguments.begin() + 2, arguments.end()});
    } else {
      RunCaptureWindow(argumentText);
    }
  } catch (const Exception& error) {
    Application->ShowException(error);
  } catch (...) {
    Application->ShowException(Exception(""));
  }
  // Reached after an exception too, since both handlers only show it.
  Application->DestroyForms();
  Form1 = nullptr;
  return 0;
}
