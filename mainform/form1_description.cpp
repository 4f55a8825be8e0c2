// The main window's form description: one table that every ui backend builds the window from.
#include "mainform/tform1.h"

FormDescription Form1Description() {
  const FontDescription labelFont{"Tahoma", 16, true};
  FormDescription form;
  form.Name = "Form1";
  form.Caption = "Form1";
  form.ClientWidth = 337;
  form.ClientHeight = 71;
  form.PixelsPerInch = 96;
  form.FixedSize = true;
  form.SystemMenu = true;
  form.MinimizeButton = true;
  form.MaximizeButton = true;
  form.Font = {"Tahoma", 11, false};
  // The "." captions are placeholders: SetStatus replaces the first when a stage starts, RunStage
  // the second after the first line written to the report.
  form.Labels = {{"StatusLabel", 8, 5, ".", labelFont}, {"LabelBytesRead", 8, 34, ".", labelFont}};
  // The filter alternates shown text and pattern, divided by bars, so a new file type needs both
  // parts.
  form.SaveDialog = {"SaveDialog1", "Save diagnostic data to file.",
                     "Text Files (*.txt)|*.txt|All Files (*.*)|*.*", "txt",
                     ofOverwritePrompt | ofHideReadOnly | ofPathMustExist | ofEnableSizing};
  return form;
}
