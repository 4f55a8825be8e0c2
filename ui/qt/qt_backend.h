// The Qt backend, for tests that look at the window itself.
#pragma once

class QWidget;
class TForm;

// The native window of a form created by the Qt backend.
QWidget* QtWindowOf(TForm& form);
