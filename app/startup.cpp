#include "app/startup.h"

#include "app/argument_text.h"
#include "capture/messages.h"
#include "mainform/tform1.h"

int RunWindowProgram(const std::string& argumentText) {
  try {
    Application->Initialize();
    Application->SetTitle(kApplicationTitle);
    Application->CreateForm(Form1);
    int port = 0;
    if (FindPortOption(argumentText, port)) Form1->SetComPort(port);
    Application->Run();
  } catch (const Exception& error) {
    Application->ShowException(error);
  } catch (...) {
    Application->ShowException(Exception(""));
  }
  Application->DestroyForms();
  Form1 = nullptr;
  return 0;
}
