// #memory: the 16 KB the two memory dumps rebuilt, one row per audit record of 32 bytes, one
// cell per byte, in two halves side by side.
#include <array>

#include "capture/audit_log.h"
#include "report_data/view/svg_path.h"
#include "report_data/view/view_sections.h"
#include "report_data/view/view_words.h"
#include "text/html_text.h"

namespace {

// Room above the rows for the fields' names, written slanting up from their columns.
constexpr int kCell = 9, kRow = 2, kLeft = 56, kTop = 92, kHalfGap = 70;
constexpr int kNameSlant = -70;
constexpr int kColumns = static_cast<int>(kAuditRecordBytes);
constexpr int kRows = static_cast<int>(kAuditSlots);
constexpr int kHalfRows = kRows / 2;
constexpr int kHalfWidth = kColumns * kCell;

// With 32 columns of 9 a half is 288 wide: row 255 starts at 56, row 256 at 56 + 288 + 70 = 414.
int LeftOf(int row) { return kLeft + (row < kHalfRows ? 0 : kHalfWidth + kHalfGap); }
// The remainder starts the right half at the top again: row 300 is the 44th below row 256, at 24 +
// 44 * 2 = 112.
int TopOf(int row) { return kTop + (row % kHalfRows) * kRow; }

// The record's fields above its columns, named as the audit log's table names them.
struct Field {
  // From is the first byte and To the one after the last, so 4 to 10 is six bytes. The fields
  // follow one another without a gap from 0 to 32.
  int From;
  int To;
  const char* Name;
};
constexpr Field kFields[] = {
    {0, 1, "direction"},   {1, 3, "number 1"},      {3, 4, "number 2"},   {4, 10, "date and time"},
    {10, 11, "character"}, {11, 14, "numbers 3-5"}, {14, 16, "number 6"}, {16, 32, "text"}};

// A field's name slanting up from the middle of its columns, a tick down to them.
std::string FieldName(int left, const Field& field) {
  const int x = left + (field.From + field.To) * kCell / 2;
  const int y = kTop - 6;
  return "<path class=\"axis\" d=\"" + SvgPath().MoveTo(x, y).Vertical(4).Text() +
         "\"/><text x=\"" + std::to_string(x + 2) + "\" y=\"" + std::to_string(y - 2) +
         "\" transform=\"rotate(" + std::to_string(kNameSlant) + " " + std::to_string(x + 2) + " " +
         std::to_string(y - 2) + ")\">" + field.Name + "</text>";
}

// Indexed by the number of the ByteKind, so the order has to follow that enumeration.
constexpr const char* kKindClasses[kByteKinds] = {"m-none", "m-zero", "m-ff", "m-other"};

std::string Picture(const MemoryModel& memory) {
  std::array<SvgPath, kByteKinds> paths;
  for (const ByteRun& run : memory.Runs) {
    paths[static_cast<std::size_t>(run.Kind)].Rectangle(LeftOf(run.Row) + run.Column * kCell,
                                                        TopOf(run.Row), run.Length * kCell, kRow);
  }
  const int width = kLeft + 2 * kHalfWidth + kHalfGap + 10;
  const int height = kTop + kHalfRows * kRow + 10;
  std::string svg = "<figure>\n<svg width=\"" + std::to_string(width) + "\" height=\"" +
                    std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
                    std::to_string(height) +
                    "\" role=\"img\" aria-labelledby=\"memory-caption\">\n";
  svg +=
      "<defs><pattern id=\"hatch\" width=\"4\" height=\"4\" patternUnits=\"userSpaceOnUse\">"
      "<rect width=\"4\" height=\"4\" fill=\"#ffffff\"/><path d=\"" +
      SvgPath().MoveTo(0, 4).LineTo(4, 0).Text() +
      "\" stroke=\"#b0b0b0\" stroke-width=\"1\"/></pattern></defs>\n";
  for (std::size_t k = 0; k < kByteKinds; ++k) svg += paths[k].Element(kKindClasses[k]);
  for (const int half : {0, kHalfRows}) {
    svg += SvgRect("frame", LeftOf(half), kTop, kHalfWidth, kHalfRows * kRow) + "\n";
    for (const Field& field : kFields) svg += FieldName(LeftOf(half), field) + "\n";
    // The slot numbers beside the rows.
    for (int slot = half; slot < half + kHalfRows; slot += 32) {
      svg += SvgText(LeftOf(half) - 4, TopOf(slot) + 8, std::to_string(slot), "end") + "\n";
    }
  }
  return svg;
}

}  // namespace

void WriteMemorySection(const ViewModel& model, TextOutput& out) {
  out.Write("<section id=\"memory\">\n<h2>Memory</h2>\n");
  const MemoryModel& memory = model.Memory;
  if (!memory.Capture) {
    out.Write("<p>No capture: no memory to draw.</p>\n</section>\n");
    return;
  }
  const std::string capture = HtmlText(ShownTime(memory.Capture->Summary));
  if (!memory.HasDumpLines) {
    out.Write("<p>The capture of " + capture +
              " holds no memory dump line: no picture of the memory.</p>\n</section>\n");
    return;
  }
  const auto count = [&](ByteKind kind) {
    return GroupedNumber(memory.Counts[static_cast<std::size_t>(kind)]);
  };
  std::string svg = Picture(memory);
  svg += "</svg>\n<figcaption id=\"memory-caption\">The " + GroupedNumber(kMemoryImageBytes) +
         " bytes rebuilt from the dump lines of stages 3 and 4 of the capture of " + capture +
         ", as the capture reads them: one row per audit record (" + std::to_string(kAuditSlots) +
         " slots of " + std::to_string(kAuditRecordBytes) + " bytes, slots 0 to " +
         std::to_string(kHalfRows - 1) + " on the left, " + std::to_string(kHalfRows) + " to " +
         std::to_string(kRows - 1) +
         " on the right; the numbers are slots), one cell per byte; above, the record's fields "
         "as the audit log names them. " +
         GroupedNumber(memory.Filled) + " bytes filled: " + count(ByteKind::Zero) + " are 00, " +
         count(ByteKind::FF) + " are FF, " + count(ByteKind::Other) + " hold other values; " +
         count(ByteKind::NeverFilled) + " no dump line filled." +
         (memory.ImageGivesTheAuditSection
              ? " Sorted, these bytes give the capture's audit section line for line."
              : "") +
         "</figcaption>\n</figure>\n";
  out.Write(svg);
  out.Write(
      "<ul class=\"legend\"><li class=\"k-none\">never filled</li><li class=\"k-zero\">00</li>"
      "<li class=\"k-ff\">FF</li><li class=\"k-other\">any other value</li></ul>\n</section>\n");
}
