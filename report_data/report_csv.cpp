// --read --csv: one row per audit entry with the time of its block (RFC 4180), safe to open
// in a spreadsheet.
#include <memory>

#include "capture/calendar.h"
#include "report_data/report_export.h"
#include "text/byte_text.h"
#include "text/csv_text.h"
#include "text/json_text.h"
#include "text/utf8.h"

namespace {

// The order must match the cells that Audit appends below: the character stands between number2
// and number3, so a column moved here has to move there too.
constexpr std::string_view kColumns =
    "block_time,date,time,direction,number1,number2,character,number3,number4,number5,"
    "number6,text\r\n";

// The rows of one report; `file`, when not empty, is their first cell.
class CsvWriter final : public ReportEvents {
 public:
  // The file cell is quoted once here, its comma included, so Audit can copy it in front of each
  // row; without a file it is empty and a row starts with its block time.
  CsvWriter(TextOutput& out, const std::string& file)
      : Out(out),
        FileCell(file.empty() ? std::string() : CsvTextField(NameAsUnicode(file)) + ",") {}

  void BlockBegins(const LineView&, const std::optional<UtcDateTime>& time) override {
    // A header date that cannot exist leaves this cell empty in the block's rows rather than
    // dropping them.
    BlockTime = time ? IsoUtcTime(*time) : std::string();
  }
  void Audit(const LineView&, const AuditLine& entry) override {
    Row.assign(FileCell);
    Row += BlockTime;
    Row += ',';
    Row += AuditDateText(entry.Year, entry.Month, entry.Day);
    Row += ',';
    Row += AuditTimeText(entry.Hour, entry.Minute);
    Row += ',';
    Row += DirectionName(entry.Direction);
    const auto number = [&](std::size_t k) {
      Row += ',';
      AppendNumber(Row, entry.Numbers[k]);
    };
    number(0);
    number(1);
    Row += ',';
    Row += CsvTextField(BytesAsText(std::string_view(&entry.Character, 1)));
    // Indexes 2 to 5 are the columns number3 to number6.
    for (std::size_t k = 2; k < 6; ++k) number(k);
    Row += ',';
    Row += CsvTextField(BytesAsText(entry.Text));
    Row += "\r\n";
    Out.Write(Row);
  }

 private:
  TextOutput& Out;
  std::string FileCell;
  std::string BlockTime;
  std::string Row;
};

}  // namespace

std::unique_ptr<ReportEvents> MakeCsvWriter(TextOutput& out) {
  out.Write(kColumns);
  return std::make_unique<CsvWriter>(out, std::string());
}

void WriteCsvHeaderWithFile(TextOutput& out) {
  // Rows under this header need a writer made with a non-empty `file`, or their cells sit one
  // column too far left.
  out.Write("file,");
  out.Write(kColumns);
}

std::unique_ptr<ReportEvents> MakeCsvRowsWriter(TextOutput& out, const std::string& file) {
  return std::make_unique<CsvWriter>(out, file);
}

std::string ReportCsv(std::string_view bytes) {
  StringOutput out;
  ReadBytesInto(bytes, *MakeCsvWriter(out));
  return out.Text;
}
