#include "mainform/tform1.h"

#include <cstdio>

#include "mainform/audit_log.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(TObject* owner) : TForm(owner, Form1Description()) {
  StatusLabel = Label("StatusLabel");
  SaveDialog1 = SaveDialog();
  LabelBytesRead = Label("LabelBytesRead");
  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnActivate = [this](TObject* sender) { FormActivate(sender); };
  ComPort = 1;
}

TForm1::~TForm1() { Port.Close(); }

void TForm1::SetComPort(int number) { ComPort = number; }

void TForm1::FormShow(TObject* /*sender*/) {
  char caption[64];
  std::snprintf(caption, sizeof caption, "%s - COM%i", Application->Title().c_str(), ComPort);
  SetCaption(caption);
}

void TForm1::ShowError(const char* message) {
  Application->MessageBox(message, Caption(), MB_ICONERROR | MB_OK);
}

int TForm1::LoadMemoryLine(const char* line, std::FILE* /*report*/) {
  return LoadHexDumpLine(MemoryImage, line);
}

int TForm1::WriteAuditLog(std::FILE* report) { return WriteAuditSection(MemoryImage, report); }
