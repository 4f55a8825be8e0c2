// The HTML view: what it shows of a report, and that a report's bytes can change nothing in
// the page but the text of their own cells.
#include "report_data/report_view.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>

#include "capture/audit_log.h"
#include "report_data/report_reader.h"
#include "report_data/view/view_assets.h"
#include "tests/support/html_scan.h"

namespace {

using Record = std::array<unsigned char, 32>;

// A record of 2024-03-0<day> <hour>:<minute> with the given character and text.
Record Entry(unsigned day, unsigned hour, unsigned minute, char character, const std::string& text,
             char direction = 'I') {
  // The zero fill matters: the bytes not set below stay 0, and a text shorter than 16 bytes is
  // followed by NULs. The tests rely on this layout when they alter single bytes afterwards, as
  // with byte 8, the month, and byte 9, the year without its century (24 for 2024).
  Record r{};
  r[0] = static_cast<unsigned char>(direction);
  r[1] = 5;
  r[4] = 0;
  r[5] = static_cast<unsigned char>(minute);
  r[6] = static_cast<unsigned char>(hour);
  r[7] = static_cast<unsigned char>(day);
  r[8] = 3;
  r[9] = 24;
  r[10] = static_cast<unsigned char>(character);
  // The text takes the second half of the 32 bytes. A longer one is cut to 16, and one of exactly
  // 16 fills the record with no NUL after it.
  std::memcpy(r.data() + 16, text.data(), std::min<std::size_t>(text.size(), 16));
  return r;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  // The search resumes one character after the last match's start, so overlapping matches count
  // too: "aa" is found twice in "aaa".
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The lines go through the program's own formatter, so that the reports built here have the form
// of an audit line without the tests spelling it out.
std::string LineOf(const Record& record) { return FormatAuditLine(AuditRecord(record.data())); }

// A block: its header, reply lines, and an audit section when `audit` is not empty or
// `complete` says so.
std::string Block(const std::string& time, const std::vector<std::string>& lines,
                  const std::vector<Record>& audit, bool complete = true) {
  // `complete` alone decides on the audit section: with false the entries are not written, and
  // with true and no entries the heading stands with nothing under it.
  std::string block = "\r\nLogger Diagnostic Data " + time + "\r\n";
  for (const std::string& line : lines) block += line + "\r\n";
  if (complete) {
    block += "\r\nAudit Log.\r\n";
    for (const Record& r : audit) block += LineOf(r) + "\r\n";
  }
  return block;
}

std::string View(const std::string& report, const std::string& name = "/data/site/report.txt",
                 std::size_t detailed = 1) {
  // The order is fixed: the reader hands the report to the view, Finish tells it that no more
  // bytes follow, and only then is the page written. `detailed` goes to the view unchanged;
  // HostileReport passes 3, one for each of its blocks.
  ReportView view(ViewSettings{name, detailed});
  ReportReader reader(view);
  reader.Feed(report);
  reader.Finish();
  StringOutput out;
  view.Write(out);
  return out.Text;
}

// The rows of the audit table.
std::size_t AuditRows(const std::string& page) {
  // The cut at the first </tbody> keeps rows of later tables out of the count, and the start at
  // <tbody> leaves out the heading row. On a page without <tbody>, substr throws and the test
  // fails.
  const std::string_view audit = html::FromId(page, "audit");
  const std::string_view table = audit.substr(0, audit.find("</tbody>"));
  std::size_t rows = 0;
  html::ForEachTag(table.substr(table.find("<tbody>")), [&](const html::Element& element) {
    if (element.Name == "tr") ++rows;
  });
  return rows;
}

// The lines a logger might send to break a page, and every byte value.
std::vector<std::string> HostileLines() {
  // The line with a NUL is given its length, 8, because a plain literal would end at the NUL. The
  // \x9b stands in a literal of its own, since the 2 after it would otherwise be read as another
  // hex digit.
  std::vector<std::string> lines = {"<script>window.pwned=1</script>",
                                    "</script><script>alert(1)</script>",
                                    "<img src=x onerror=alert(1)>",
                                    "\" onmouseover=\"alert(1)\" x=\"",
                                    "' onfocus='alert(1)' autofocus='",
                                    "javascript:alert(1)",
                                    "<a href=\"javascript:alert(1)\">click</a>",
                                    "&lt;b&gt; &amp; &#60;",
                                    "<style>body{display:none}</style>",
                                    "<!-- <svg onload=alert(1)> -->",
                                    std::string("NUL\0BYTE", 8),
                                    "\x1b[31mESC\x1b[0m \x9b"
                                    "2J",
                                    "back\\slash \\x41"};
  std::string all;
  // CR and LF are left out because they would end the line, and NUL because a line above has it;
  // 253 bytes remain.
  for (int byte = 1; byte < 256; ++byte) {
    if (byte != '\r' && byte != '\n') all.push_back(static_cast<char>(byte));
  }
  lines.push_back(all);
  return lines;
}

// Puts the hostile lines everywhere a report can carry text: reply lines, audit entries and the
// file's name. GoogleTest builds the fixture anew for each test, so each one reads a page of its
// own.
class HostileReport : public testing::Test {
 protected:
  HostileReport() {
    std::vector<Record> audit;
    unsigned minute = 0;
    for (const std::string& line : HostileLines()) {
      // Audit texts are 16 bytes without NUL: the hostile lines in pieces.
      for (std::size_t at = 0; at < line.size(); at += 16) {
        // A piece loses its NULs here, so "NUL\0BYTE" becomes the seven bytes NULBYTE. A piece of
        // nothing but NULs would become empty, and '<' is then used as the entry's character
        // instead of text[0].
        std::string text = line.substr(at, 16);
        text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
        // The counter gives each entry its own time, so that none repeats another: 0 is day 1 at
        // 01:00, 61 is day 2 at 01:01. The times would start again after 540 entries.
        audit.push_back(
            Entry(1 + minute / 60 % 9, 1, minute % 60, text.empty() ? '<' : text[0], text));
        ++minute;
      }
    }
    // The entries are put in the order of the program's own record comparison; "< 0" makes it the
    // strict ordering that std::sort requires.
    std::sort(audit.begin(), audit.end(), [](const Record& a, const Record& b) {
      return CompareAuditRecords(AuditRecord(a.data()), AuditRecord(b.data())) < 0;
    });
    Entries = audit.size();
    // The newest block is cut short and the oldest has no entries, so the audit table has to come
    // from the middle one, the newest complete capture.
    Report = Block("01\\03\\2024 09:00:00", HostileLines(), {}) +
             Block("02\\03\\2024 09:00:00", HostileLines(), audit) +
             Block("03\\03\\2024 09:00:00", HostileLines(), {}, false);
    Page = View(Report, "/tmp/<script>alert(1)</script>\x1b.txt", 3);
  }

  std::string Report;
  std::string Page;
  // The number of pieces put into the middle block, and so the number of audit rows the page must
  // have.
  std::size_t Entries = 0;
};

TEST_F(HostileReport, NoElementButThoseOfTheProgram) {
  const auto counts = html::ElementCounts(Page);
  for (const auto& [name, count] : counts) {
    EXPECT_EQ(html::ViewElements().count(name), 1u)
        << "an element the program did not make: <" << name << ">";
  }
  // The report and the file name contain several script and style tags of their own; a count of
  // exactly one shows that all of those stayed text.
  EXPECT_EQ(counts.at("script"), 1u);
  EXPECT_EQ(counts.at("style"), 1u);
  EXPECT_EQ(counts.count("img"), 0u);
  // No attribute of the page runs script or loads anything.
  html::ForEachTag(Page, [](const html::Element& element) {
    // The space before "on" ties the match to the start of an attribute's name, so that letters
    // inside another name do not count.
    EXPECT_EQ(element.Attributes.find(" on"), std::string::npos) << element.Attributes;
    EXPECT_EQ(element.Attributes.find("javascript:"), std::string::npos) << element.Attributes;
    EXPECT_EQ(element.Attributes.find("src="), std::string::npos) << element.Attributes;
  });
  // The links lead to the page's own elements: its sections, and from the findings to them.
  std::size_t links = 0;
  html::ForEachTag(Page, [&](const html::Element& element) {
    if (element.Name != "a") return;
    ++links;
    // rfind from position 0 tests for a prefix. When it fails, ASSERT leaves only this lambda, and
    // the remaining tags are still looked at.
    ASSERT_EQ(element.Attributes.rfind(" href=\"#", 0), 0u) << element.Attributes;
    // The prefix is 8 characters long, so the id runs from there to the closing quote: in
    // href="#audit" with its leading space the quote is at 13, which leaves the 5 characters of
    // "audit".
    const std::string id = element.Attributes.substr(8, element.Attributes.find('"', 8) - 8);
    EXPECT_FALSE(html::FromId(Page, id).empty()) << "a link to no element: #" << id;
  });
  EXPECT_GE(links, 8u) << "the navigation names every section";
}

TEST_F(HostileReport, EveryEntryIsOneRowAndEveryByteIsVisible) {
  EXPECT_EQ(AuditRows(Page), Entries);
  // Newline is the one control byte below 0x20 that the page may hold, for its own layout.
  for (const unsigned char c : Page) {
    EXPECT_FALSE(c < 0x20 && c != '\n') << "a raw control byte " << int{c};
  }
  // These two bytes are U+009B in UTF-8, a control character that terminals take as the start of a
  // sequence. Byte 0x9B of the report would turn into it if it were simply converted from Latin-1.
  EXPECT_EQ(Page.find("\xc2\x9b"), std::string::npos);
  EXPECT_NE(Page.find("&lt;script&gt;window.pwned=1&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(Page.find("NUL\\x00BYTE"), std::string::npos);
  EXPECT_NE(Page.find("\\x1B[31mESC"), std::string::npos);
  // A backslash in the report is doubled, so a logger that sends the four characters \x41 cannot
  // be mistaken for one that sent a byte shown as an escape.
  EXPECT_NE(Page.find("back\\\\slash \\\\x41"), std::string::npos);
}

TEST_F(HostileReport, ThePolicyAdmitsOnlyThePagesOwnStyleAndScript) {
  // Only the 400 characters from the policy's name on are searched, so that a match further down
  // the page cannot satisfy these checks.
  const std::string policy = Page.substr(Page.find("Content-Security-Policy"), 400);
  EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
  EXPECT_NE(policy.find("script-src " + std::string(kViewScriptHash)), std::string::npos);
  EXPECT_NE(policy.find("style-src " + std::string(kViewStyleHash)), std::string::npos);
  // 8 is the length of the opening tag, 7 below for the style. A browser hashes exactly the text
  // between the tags, so a single added byte or newline would make the policy refuse the page's
  // own script or style.
  const std::size_t script = Page.find("<script>") + 8;
  EXPECT_EQ(Page.substr(script, Page.find("</script>", script) - script), kViewScript);
  const std::size_t style = Page.find("<style>") + 7;
  EXPECT_EQ(Page.substr(style, Page.find("</style>", style) - style), kViewStyle);
  EXPECT_EQ(Page.find("unsafe-inline"), std::string::npos);
}

TEST(ReportViewPage, NewEntriesAreThoseThePreviousCaptureDidNotHave) {
  const Record a = Entry(1, 10, 0, 'A', "FIRST");
  const Record b = Entry(2, 10, 0, 'B', "SECOND");
  const Record c = Entry(3, 10, 0, 'C', "THIRD");
  const Record d = Entry(4, 10, 0, 'D', "FOURTH");
  // The same line twice in the newest capture, once before: one of them is new.
  const std::string report = Block("14\\03\\2024 10:02:11", {"READY"}, {b, a}) +
                             Block("15\\03\\2024 08:00:00", {"READY"}, {}, false) +
                             Block("16\\03\\2024 08:00:00", {"READY"}, {d, c, b, b, a});
  const std::string page = View(report);
  // The comparison skips the cut-short capture of the 15th and goes back to the 14th. Of the five
  // entries d, c and one of the two b are new, which makes 3, while the table still shows all
  // five.
  EXPECT_NE(page.find("3 new entries since 14\\03\\2024 10:02:11"), std::string::npos);
  EXPECT_EQ(AuditRows(page), 5u);
  const std::string_view audit = html::FromId(page, "audit");
  // The pattern stops before the tag's end, so that a row may carry further attributes.
  EXPECT_EQ(Count(std::string(audit.substr(0, audit.find("</tbody>"))), "<tr class=\"new\""), 3u);

  const std::string first = View(Block("14\\03\\2024 10:02:11", {"READY"}, {b, a}));
  EXPECT_NE(first.find("the first complete capture of this file"), std::string::npos);
}

// What the summary says of the newest capture, from what its block holds.
TEST(ReportViewPage, OutcomeOfTheNewestCaptureInWords) {
  // The two dump lines are the halves of one 32-byte record: offset 0000 holds the fields, 0010
  // the text "abc" filled up with zeros.
  const std::string dump = "0000 49 05 00 0C 1E 07 09 03 0B 15 41 00 01 FF E8 03";
  const std::string text = "0010 61 62 63 00 00 00 00 00 00 00 00 00 00 00 00 00";
  struct Case {
    std::vector<std::string> Lines;
    bool Complete;
    std::vector<Record> Audit;
    const char* Words;
  };
  // The same 32 bytes as in the dump lines. The text is a literal of its own because a, b and c
  // are hex digits and would otherwise be read as part of \x03.
  AuditRecord record(reinterpret_cast<const unsigned char*>(
      "\x49\x05\x00\x0C\x1E\x07\x09\x03\x0B\x15\x41\x00\x01\xFF\xE8\x03"
      "abc\0\0\0\0\0\0\0\0\0\0\0\0\0"));
  Record fromDump{};
  std::memcpy(fromDump.data(), record.Data(), 32);
  // Each failed case adds what a later stage would leave behind, and the words must move on with
  // it. The last case has the same lines as the one before plus the audit section, whose single
  // entry is the record in the dump.
  for (const Case& c :
       {Case{{}, false, {}, "Failed before the logger answered."},
        Case{{"DL-4", "READY"}, false, {}, "Failed in stage 1, 2 or 3."},
        Case{{"DL-4", dump}, false, {}, "Failed in stage 3, 4 or 5."},
        Case{{"DL-4", dump, text, "R00=0000"}, false, {}, "Failed in stage 5, 6 or 7."},
        Case{{"DL-4", dump, text, "R00=0000"}, true, {fromDump}, "Complete."}}) {
    const std::string page = View(Block("14\\03\\2024 10:02:11", c.Lines, c.Audit, c.Complete));
    EXPECT_NE(page.find(std::string("<strong>") + c.Words + "</strong>"), std::string::npos)
        << c.Words;
    if (c.Complete) {
      EXPECT_NE(page.find("their memory image gives the audit section"), std::string::npos)
          << "the dump lines were found to be those of stages 3 and 4";
    }
  }
}

TEST(ReportViewPage, TheSameReportGivesTheSameBytesWherevererItLies) {
  const std::string report = Block("14\\03\\2024 10:02:11", {"READY"}, {Entry(1, 1, 1, 'x', "T")});
  const std::string page = View(report, "/home/field/reports/site 4.txt");
  // Both kinds of separator must be recognised on any platform: the pages can be equal only if the
  // folder is dropped from each path and "site 4.txt" is what remains.
  EXPECT_EQ(View(report, "C:\\Users\\field\\reports\\site 4.txt"), page);
  EXPECT_EQ(page.find("/home/field"), std::string::npos) << "the folder is not in the page";
  EXPECT_NE(page.find("site 4.txt"), std::string::npos);
}

// A capture whose memory shows wear: its findings first on the page, each a link to its rows,
// each flagged row named in words, and the entries with a time finding beyond the timeline's
// break.
TEST(ReportViewHealth, FindingsComeFirstWithTheirRowsFlaggedAndBeyondTheBreak) {
  Record erased;
  erased.fill(0xFF);
  // Entries are spoiled by overwriting one byte after Entry has built them: month 13 cannot exist,
  // and year 99 puts the other entry after the capture of 2024-03-05.
  Record month13 = Entry(2, 10, 0, 'M', "MONTH 13");
  month13[8] = 13;
  Record future = Entry(3, 10, 0, 'F', "OF 2099");
  future[9] = 99;
  const Record repeated = Entry(4, 10, 0, 'R', "REPEATED");
  const Record plain = Entry(1, 10, 0, 'P', "PLAIN");
  const std::string page = View(Block("05\\03\\2024 09:00:00", {"READY"},
                                      {erased, future, repeated, repeated, month13, plain}));
  EXPECT_LT(page.find("<section id=\"health\">"), page.find("<section id=\"summary\">"));
  // The text is cut to a length that takes in the start of the section, so that the flags and
  // filter options further down do not answer for the findings. The copy into a string lets the
  // matches below be built from pieces.
  const std::string health(html::FromId(page, "health").substr(0, 4000));
  for (const char* code : {"erased", "impossible-time", "after-capture", "duplicate"}) {
    // The "1 " at the end is the finding's count: each of the four kinds occurs once among the six
    // entries.
    EXPECT_NE(health.find(std::string("<li data-code=\"") + code +
                          "\"><a href=\"#audit\" "
                          "data-filter=\"" +
                          code + "\">1 "),
              std::string::npos)
        << code;
  }
  EXPECT_EQ(health.find("data-code=\"unknown-direction\""), std::string::npos)
      << "erased memory reads ??? but counts for nothing else";
  EXPECT_EQ(health.find("data-code=\"gone\""), std::string::npos) << "no capture before";

  const std::string audit(
      html::FromId(page, "audit").substr(0, html::FromId(page, "audit").find("</tbody>")));
  EXPECT_EQ(Count(audit, "data-flags=\"erased\""), 1u);
  EXPECT_EQ(Count(audit, "data-flags=\"after-capture\""), 1u);
  EXPECT_EQ(Count(audit, "data-flags=\"impossible-time\""), 1u);
  EXPECT_EQ(Count(audit, "data-flags=\"duplicate\""), 1u) << "the repeat, not the first";
  // Four of the six rows are flagged, each with a single code; the plain entry and the first of
  // the repeated pair carry no attribute at all.
  EXPECT_EQ(Count(audit, "data-flags="), 4u);
  EXPECT_EQ(Count(audit, "<span class=\"badge flag\">"), 4u) << "each finding named in its row";
  EXPECT_NE(audit.find("<option value=\"duplicate\">duplicate</option>"), std::string::npos);

  const std::string timeline(html::FromId(page, "timeline").substr(0, 8000));
  EXPECT_NE(timeline.find("class=\"tick-beyond\""), std::string::npos);
  EXPECT_NE(timeline.find("class=\"break\""), std::string::npos);
  // The erased entry, month 13 and the one of 2099 have no usable place on the axis. The duplicate
  // is a finding too, but its time is good, so it is not among these 3.
  EXPECT_NE(timeline.find("3 entries with a time finding (1 erased, 1 with a time that cannot "
                          "exist, 1 dated after the capture) are drawn beyond the break"),
            std::string::npos);
  // The other 3 are the plain entry of the 1st and both copies of the 4th, which set the ends of
  // the axis.
  EXPECT_NE(timeline.find("The 3 entries of the capture of 2024-03-05 09:00:00 UTC from "
                          "2024-03-01 to 2024-03-04"),
            std::string::npos)
      << "the axis spans the entries without a time finding";
}

TEST(ReportViewHealth, ACaptureWithoutFindingsSaysSoAndACutOneHasNone) {
  const std::string page =
      View(Block("05\\03\\2024 09:00:00", {"READY"}, {Entry(1, 10, 0, 'P', "P")}));
  EXPECT_NE(html::FromId(page, "health").find("<strong>No findings.</strong>"), std::string::npos);
  const std::string cut = View(Block("05\\03\\2024 09:00:00", {"READY"}, {}, false));
  EXPECT_NE(html::FromId(cut, "health").find("No capture of this file is complete"),
            std::string::npos);
}

TEST(ReportViewPage, EmptyFileGivesAPageThatSaysSo) {
  const std::string page = View("");
  EXPECT_NE(page.find("No capture:"), std::string::npos);
  EXPECT_NE(page.find("id=\"captures\""), std::string::npos);
  EXPECT_EQ(html::ElementCounts(page).at("script"), 1u);
}

// A report of very many captures: the chart has a bar for each pixel, not each capture, and
// the table lists the newest ones and counts the rest, so the page stays the size of a few.
std::string OneLineBlocks(std::size_t count) {
  std::string report;
  char block[96];
  for (std::size_t i = 0; i < count; ++i) {
    // One capture a day, with 28 days to each month so that every date exists: 336 make a year.
    // Number 0 is 01\01\2000 00:00 and number 1000 is 21\12\2002 16:40. No block has an audit
    // section, so none is complete.
    std::snprintf(block, sizeof block,
                  "\r\nLogger Diagnostic Data %02zu\\%02zu\\%04zu %02zu:%02zu:00\r\nREADY %zu\r\n",
                  1 + i % 28, 1 + (i / 28) % 12, 2000 + (i / 336) % 100, (i / 60) % 24, i % 60, i);
    report += block;
  }
  return report;
}

TEST(ReportViewPage, AVeryLongReportListsTheNewestCapturesAndCountsTheRest) {
  // One count below the listing limit, one above it, and one 15 times larger to show that the page
  // no longer grows.
  const std::string some = View(OneLineBlocks(800));
  const std::string many = View(OneLineBlocks(2000));
  const std::string more = View(OneLineBlocks(30000));
  const auto rows = [](const std::string& page) {
    // Counting starts at the captures section, and only rows that open with a number cell match.
    // The row that sums up the earlier captures must not, or the count for 2000 would be one over
    // the limit.
    const std::string table = page.substr(page.find("<section id=\"captures\""));
    std::size_t count = 0;
    for (auto at = table.find("<tr><td class=\"number\">"); at != std::string::npos;
         at = table.find("<tr><td class=\"number\">", at + 1)) {
      ++count;
    }
    return count;
  };
  EXPECT_EQ(rows(some), 800u);
  EXPECT_EQ(some.find("earlier captures"), std::string::npos);
  EXPECT_EQ(rows(many), kMostCapturesListed);
  // With 2000 captures the newest 1,000 are listed and numbers 1 to 1,000 are summed up in one
  // row, whose time span begins with the first capture. With 30,000 that row stands for 29,000.
  EXPECT_NE(many.find("1 to 1,000</td><td colspan=\"6\">1,000 earlier captures, 2000-01-01 "
                      "00:00:00 UTC to "),
            std::string::npos);
  EXPECT_NE(more.find("29,000 earlier captures"), std::string::npos);
  EXPECT_NE(more.find("The 30,000 captures of the file, each bar the highest"), std::string::npos);
  // The page may be at most a tenth larger than the one for 2000 captures, which leaves room for
  // longer numbers but not for a row or a bar per capture.
  EXPECT_LT(more.size(), many.size() + many.size() / 10) << "bounded, whatever the count";
}

}  // namespace
