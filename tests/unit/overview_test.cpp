// The overview after a collection: each report's row names its site as the sites file does, its
// device and this run's outcome with its reason, everything a sites file or a device server
// said shown as text (no markup, no character that turns the text around); its picture labels
// its rows; its own style sheet admitted by its hash. The overview of reports read without a
// collection has none of it.
#include "report_data/overview/overview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_data/report_reader.h"
#include "report_data/report_view.h"
#include "report_data/view/view_assets.h"
#include "tests/support/html_scan.h"

namespace {

OverviewRow RowOf(const std::string& report, const std::string& shown) {
  ReportView view(ViewSettings{shown, 1});
  ReadBytesInto(report, view);
  return RowOfReport(view.Model(), shown, "report-" + shown + ".html");
}

const std::string kComplete =
    "\r\nLogger Diagnostic Data 07\\03\\2024 09:05:03\r\nREADY\r\n\r\nAudit Log.\r\n";
const std::string kCutShort = "\r\nLogger Diagnostic Data 08\\03\\2024 02:00:00\r\n";

std::vector<OverviewRow> Rows() {
  std::vector<OverviewRow> rows = {RowOf(kComplete + kCutShort, "Refused.txt"),
                                   RowOf(kComplete, "river/North_Weir.txt"),
                                   RowOf(kComplete, "old/Gone_site.txt")};
  rows[0].Site = OverviewSite{"Refused", "tcp://127.0.0.1:1", "port not opened",
                              "tcp://127.0.0.1:1: connection refused (nothing listens there)"};
  rows[1].Site = OverviewSite{"N <b>x</b> \u202Eweir and a name that goes on and on",
                              "COM4 (/dev/ttyUSB0)", "complete", ""};
  return rows;
}

std::string PageOf(OverviewOf of) {
  StringOutput out;
  WriteOverviewPage("reports", Rows(), {}, out, of);
  return out.Text;
}

// The cells of each row of the reports' table, as written.
std::vector<std::vector<std::string>> CellsOf(const std::string& page) {
  std::vector<std::vector<std::string>> rows;
  const std::string_view chunk = html::FromId(page, "reports");
  std::size_t at = chunk.find("<div role=\"rowgroup\" class=\"chunk\">");
  while ((at = chunk.find("<div role=\"row\"", at)) != std::string_view::npos) {
    const std::size_t end = chunk.find("</div>\n", at);
    std::vector<std::string> cells;
    for (std::size_t cell = chunk.find("<div role=\"cell\"", at); cell < end;
         cell = chunk.find("<div role=\"cell\"", cell + 1)) {
      const std::size_t open = chunk.find('>', cell) + 1;
      cells.emplace_back(chunk.substr(open, chunk.find("</div>", open) - open));
    }
    rows.push_back(cells);
    at = end;
  }
  return rows;
}

TEST(CollectionOverview, EachRowNamesItsSiteItsDeviceAndThisRun) {
  const std::string page = PageOf(OverviewOf::Collection);
  const auto rows = CellsOf(page);
  ASSERT_EQ(rows.size(), 3u);
  // The incomplete first: the refused site's report, its reason beneath its outcome.
  EXPECT_EQ(rows[0][0], "Refused");
  // An address breaks after its scheme or after its host and port (with the mark after it),
  // never inside them.
  const std::string address =
      "<span class=\"whole\">tcp://</span><wbr><span class=\"whole\">127.0.0.1:1";
  EXPECT_EQ(rows[0][1], address + "</span>");
  EXPECT_EQ(rows[0][2], "port not opened<span class=\"reason\">" + address +
                            ":</span> connection refused (nothing listens there)</span>");
  EXPECT_EQ(rows[0][3], "<a href=\"report-Refused.txt.html\">Refused.txt</a>");
  EXPECT_EQ(rows[1][0],
            "N &lt;b&gt;x&lt;/b&gt; \\xE2\\x80\\xAEweir and a name that goes on and on");
  EXPECT_EQ(rows[1][1], "COM4 (/dev/ttyUSB0)");
  EXPECT_EQ(rows[1][2], "complete");
  // A report of no site of the sites file.
  EXPECT_EQ(rows[2][0], "-");
  EXPECT_EQ(rows[2][2], "-");
  for (const auto& row : rows) EXPECT_EQ(row.size(), 11u);
  for (const char* column : {"Site", "Device", "This run", "Report", "Findings"}) {
    EXPECT_NE(page.find(std::string("<button type=\"button\">") + column + "</button>"),
              std::string::npos)
        << column;
  }
  // The picture's rows by their sites (a report of none by its file).
  const std::string_view picture = html::FromId(page, "over-time");
  for (const char* label :
       {">Refused</text>", ">old/Gone_site.txt</text>",
        ">N &lt;b&gt;x&lt;/b&gt; \\xE2\\x80\\xAEweir and a name that\xE2\x80\xA6</text>"}) {
    EXPECT_NE(picture.find(label), std::string::npos) << label;
  }
  EXPECT_EQ(html::ElementCounts(page).count("b"), 0u);
}

TEST(CollectionOverview, ItsStyleIsAdmittedByItsHash) {
  const std::string page = PageOf(OverviewOf::Collection);
  EXPECT_EQ(html::ElementCounts(page)["style"], 2u);
  EXPECT_NE(page.find("style-src " + std::string(kViewStyleHash) + " " +
                      std::string(kCollectionStyleHash) + ";"),
            std::string::npos);
  EXPECT_NE(page.find(std::string(kCollectionStyle)), std::string::npos);
  EXPECT_NE(page.find("<body class=\"collection\">"), std::string::npos);
}

TEST(CollectionOverview, ReportsReadWithoutACollectionSayNothingOfSites) {
  const std::string page = PageOf(OverviewOf::Reports);
  EXPECT_EQ(html::ElementCounts(page)["style"], 1u);
  EXPECT_EQ(page.find(std::string(kCollectionStyleHash)), std::string::npos);
  EXPECT_EQ(page.find("Refused</div>"), std::string::npos);
  EXPECT_EQ(page.find("text-anchor=\"end\""), std::string::npos);
  for (const auto& row : CellsOf(page)) EXPECT_EQ(row.size(), 8u);
}

// However many sites, every row of the picture is tall enough for its label.
// Every spelling of an address in a device or a reason is kept whole; text around it, and
// something that only looks like one, as it is.
TEST(CollectionOverview, AddressesAreKeptWhole) {
  struct Case {
    const char* Device;
    const char* Html;
  };
  const auto whole = [](const std::string& scheme, const std::string& rest) {
    return "<span class=\"whole\">" + scheme + "</span><wbr><span class=\"whole\">" + rest +
           "</span>";
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"rfc2217://[::1]:7001", whole("rfc2217://", "[::1]:7001")},
      {"tcp://box.example:4001.", whole("tcp://", "box.example:4001.")},
      {"listen://:7100", whole("listen://", ":7100")},
      {"dial tcp://h:1, then rfc2217://h:2",
       "dial " + whole("tcp://", "h:1,") + " then " + whole("rfc2217://", "h:2")},
      {"<b>://x", "&lt;b&gt;://x"},
      {"a://b/c?d", whole("a://", "b") + "/c?d"},
  };
  for (const auto& [device, html] : cases) {
    std::vector<OverviewRow> rows = {RowOf(kComplete, "a.txt")};
    rows[0].Site = OverviewSite{"A", device, "complete", ""};
    StringOutput out;
    WriteOverviewPage("reports", rows, {}, out, OverviewOf::Collection);
    EXPECT_EQ(CellsOf(out.Text)[0][1], html) << device;
  }
}

// The picture spans the captures' own time, a tenth to spare at each end: two captures two
// minutes apart are drawn over minutes, with ticks of a minute.
TEST(CollectionOverview, ThePictureSpansTheCapturesOwnTime) {
  const std::string later =
      "\r\nLogger Diagnostic Data 07\\03\\2024 09:07:03\r\nREADY\r\n\r\nAudit Log.\r\n";
  std::vector<OverviewRow> rows = {RowOf(kComplete + later, "a.txt")};
  StringOutput out;
  WriteOverviewPage("reports", rows, {}, out, OverviewOf::Reports);
  const std::string_view picture = html::FromId(out.Text, "over-time");
  for (const char* tick : {">03-07 09:05<", ">03-07 09:06<", ">03-07 09:07<"}) {
    EXPECT_NE(picture.find(tick), std::string_view::npos) << tick << "\n" << picture;
  }
  EXPECT_EQ(picture.find(">03-07 09:03<"), std::string_view::npos) << picture;
  EXPECT_EQ(picture.find(">03-07 09:09<"), std::string_view::npos) << picture;
}

TEST(CollectionOverview, ThePictureGrowsWithTheSites) {
  std::vector<OverviewRow> rows;
  for (int i = 0; i < 500; ++i) {
    rows.push_back(RowOf(kComplete, "s" + std::to_string(i) + ".txt"));
    rows.back().Site = OverviewSite{"site " + std::to_string(i), "COM1", "complete", ""};
  }
  StringOutput out;
  WriteOverviewPage("reports", rows, {}, out, OverviewOf::Collection);
  const std::string_view picture = html::FromId(out.Text, "over-time");
  EXPECT_NE(picture.find("<rect class=\"lane\" x=\"210\" y=\"8\" width=\"740\" height=\"7000\"/>"),
            std::string::npos);
  EXPECT_NE(picture.find(">site 499</text>"), std::string::npos);
}

}  // namespace
