/*
 * Pins the main window's form description to exact sizes, positions and texts, so that a changed
 * label or dialog setting fails here.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mainform/tform1.h"
#include "ui/form_description.h"

namespace {

TEST(MainWindow, FormDescriptionHoldsTheWindowAndItsComponents) {
  const FormDescription form = Form1Description();
  EXPECT_EQ(form.ClientWidth, 337);
  EXPECT_EQ(form.ClientHeight, 71);
  EXPECT_TRUE(form.FixedSize);
  // An ASSERT, because the lines below index Labels[0] and Labels[1] and would read out of range
  // with fewer entries.
  ASSERT_EQ(form.Labels.size(), 2u);
  EXPECT_EQ(form.Labels[0].Name, "StatusLabel");
  EXPECT_EQ(form.Labels[0].Left, 8);
  EXPECT_EQ(form.Labels[0].Top, 5);
  EXPECT_EQ(form.Labels[1].Top, 34);
  EXPECT_EQ(form.Labels[1].Caption, ".");
  EXPECT_EQ(form.SaveDialog.Title, "Save diagnostic data to file.");
  EXPECT_EQ(SplitFilter(form.SaveDialog.Filter),
            (std::vector<std::pair<std::string, std::string>>{{"Text Files (*.txt)", "*.txt"},
                                                              {"All Files (*.*)", "*.*"}}));
  EXPECT_EQ(form.SaveDialog.DefaultExt, "txt");
}

}  // namespace
