// The Qt window in-process on Qt's offscreen platform: what the form description asks for.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "capture/messages.h"
#include "mainform/tform1.h"
#include "ui/qt/qt_backend.h"

namespace {

// Checks the form as real Qt widgets, which are found by object name inside the window that
// QtWindowOf returns. The application is initialised once for the suite, since widgets need a
// QApplication and a process can have just one; each test then builds its own TForm1 on it.
class QtWindow : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Application->Initialize();
    Application->SetTitle(kApplicationTitle);
  }
  // The application object must go before the program's static objects do.
  static void TearDownTestSuite() { Application->DestroyForms(); }
};

TEST_F(QtWindow, IsFixedAt337By71WithTheLabelsAtTheirPlaces) {
  TForm1 form(Application);
  QWidget* window = QtWindowOf(form);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->minimumSize(), QSize(337, 71));
  // Equal minimum and maximum sizes are what fixes a Qt window's size.
  EXPECT_EQ(window->maximumSize(), QSize(337, 71)) << "the operator cannot resize it";
  auto* status = window->findChild<QLabel*>("StatusLabel");
  auto* bytes = window->findChild<QLabel*>("LabelBytesRead");
  ASSERT_NE(status, nullptr);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(status->pos(), QPoint(8, 5));
  EXPECT_EQ(bytes->pos(), QPoint(8, 34));
  EXPECT_EQ(status->text(), ".");
  EXPECT_EQ(bytes->text(), ".");
  EXPECT_TRUE(status->font().bold());
  EXPECT_EQ(status->font().pixelSize(), 16);
  EXPECT_FALSE(window->windowIcon().isNull());
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
}

TEST_F(QtWindow, CaptionIsSetBeforeTheWindowShowsAndLabelsFitTheirText) {
  TForm1 form(Application);
  form.SetComPort(3);
  // The handler is called directly, without showing the window, so the caption can be checked at
  // the moment before it appears.
  form.HandleShow();
  QWidget* window = QtWindowOf(form);
  EXPECT_EQ(window->windowTitle(), QString(kApplicationTitle) + " - COM3");
  EXPECT_FALSE(window->isVisible()) << "OnShow runs before the window is visible";
  auto* status = window->findChild<QLabel*>("StatusLabel");
  const int narrow = status->width();
  form.StatusLabel->SetCaption("Reading Memory 0300 (3/7)");
  EXPECT_EQ(status->text(), "Reading Memory 0300 (3/7)");
  // The label goes from 1 character to 25, so a factor of 5 holds with room for differing glyph
  // widths.
  EXPECT_GT(status->width(), narrow * 5) << "the label grows with its text";
}

}  // namespace
