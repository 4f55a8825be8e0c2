// The Prometheus text format as the metrics writer writes it: a family's help and type lines,
// its samples with their labels escaped as the format requires, every label value valid UTF-8,
// and values in their shortest exact form.
#include "text/metrics_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

struct SampleCase {
  const char* Name;
  std::vector<MetricLabel> Labels;
  double Value;
  std::string Line;  // as written, without its line end
};

class MetricSamples : public testing::TestWithParam<SampleCase> {};

TEST_P(MetricSamples, AreWrittenAsTheFormatSays) {
  MetricsText text;
  // Sample is given no metric name, so the name in its line comes from the Family call before it.
  text.Family("quorvane_test", MetricType::Gauge, "A test.");
  text.Sample(GetParam().Labels, GetParam().Value);
  // The whole text is compared, so a repeated header, a missing line feed or an extra line fails
  // the row.
  EXPECT_EQ(text.Text(),
            "# HELP quorvane_test A test.\n# TYPE quorvane_test gauge\n" + GetParam().Line + "\n");
}

// EF BF BD is U+FFFD in UTF-8, the character that stands for one bad byte.
std::string Replacements(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "\xEF\xBF\xBD";
  return text;
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// In NoUtf8 the 8 is one for FF, two for C0 AF, three for ED A0 80 and two for E2 80: bytes are
// replaced singly, not once per broken sequence. An empty label value still gets its label, but an
// empty label list gets no braces. The row names become test names, so they must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, MetricSamples,
    testing::Values(SampleCase{"NoLabels", {}, 0, "quorvane_test 0"},
                    SampleCase{"WholeNumber",
                               {{"site", "North Weir"}},
                               1709812345,
                               "quorvane_test{site=\"North Weir\"} 1709812345"},
                    SampleCase{"Fraction",
                               {{"site", "a"}, {"folder", "river"}},
                               21.52,
                               "quorvane_test{site=\"a\",folder=\"river\"} 21.52"},
                    SampleCase{"Large", {}, 1e21, "quorvane_test 1e+21"},
                    SampleCase{"Negative", {}, -3.5, "quorvane_test -3.5"},
                    SampleCase{"NotANumber", {}, std::nan(""), "quorvane_test NaN"},
                    SampleCase{"Infinite", {}, kInfinity, "quorvane_test +Inf"},
                    SampleCase{"MinusInfinite", {}, -kInfinity, "quorvane_test -Inf"},
                    // What could end the value or the line is escaped: a sample cannot be added.
                    SampleCase{"QuoteBraceAndLineFeed",
                               {{"site", "x\"} 1\nquorvane_test 2"}},
                               1,
                               "quorvane_test{site=\"x\\\"} 1\\nquorvane_test 2\"} 1"},
                    SampleCase{"Backslashes",
                               {{"site", "C:\\logger\\n"}},
                               1,
                               "quorvane_test{site=\"C:\\\\logger\\\\n\"} 1"},
                    // Valid UTF-8 is the text itself, whatever it does where it is shown.
                    SampleCase{"BidiAndLineSeparator",
                               {{"site", "a\u202Eb\u2028c\u200Bd"}},
                               1,
                               "quorvane_test{site=\"a\u202Eb\u2028c\u200Bd\"} 1"},
                    SampleCase{"Accents",
                               {{"site", "Étang de Berre 水位"}},
                               1,
                               "quorvane_test{site=\"Étang de Berre 水位\"} 1"},
                    // Bytes that are no UTF-8 (a lone byte, an overlong form, a surrogate, a cut
                    // character) each become U+FFFD.
                    SampleCase{"NoUtf8",
                               {{"file", "a\xFF\xC0\xAF\xED\xA0\x80\xE2\x80"}},
                               1,
                               "quorvane_test{file=\"a" + Replacements(8) + "\"} 1"},
                    SampleCase{"EmptyValue", {{"folder", ""}}, 1, "quorvane_test{folder=\"\"} 1"}),
    [](const testing::TestParamInfo<SampleCase>& row) { return std::string(row.param.Name); });

// The help text escapes its line feed, since a raw one would end the HELP line and leave the rest
// as a line of its own. The second Family call switches the name for the samples after it, so a
// family's samples have to be added before the next family begins.
TEST(MetricsText, AFamilysSamplesFollowItsHelpAndType) {
  MetricsText text;
  text.Family("quorvane_a_total", MetricType::Counter, "Help with a \\ and a\nline feed.");
  text.Sample({{"code", "x"}}, 1);
  text.Sample({{"code", "y"}}, 2);
  text.Family("quorvane_b_seconds", MetricType::Gauge, "B.");
  text.Sample({}, 0.25);
  EXPECT_EQ(text.Text(),
            "# HELP quorvane_a_total Help with a \\\\ and a\\nline feed.\n"
            "# TYPE quorvane_a_total counter\n"
            "quorvane_a_total{code=\"x\"} 1\n"
            "quorvane_a_total{code=\"y\"} 2\n"
            "# HELP quorvane_b_seconds B.\n"
            "# TYPE quorvane_b_seconds gauge\n"
            "quorvane_b_seconds 0.25\n");
}

// The comparison is exact, so the text must carry enough digits, and 1.0 / 3 needs more than the
// six a default stream prints. The literal 9007199254740993 is 2^53 + 1, which an IEEE double
// cannot hold: it is already rounded to 9007199254740992 before the call, and that number must
// come back.
TEST(MetricsText, AValueReadsBackAsTheSameNumber) {
  for (const double value : {0.1, 1.0 / 3, 5.423, 12345.678, 1797560374.0, 9007199254740993.0}) {
    EXPECT_EQ(std::stod(MetricValue(value)), value) << MetricValue(value);
  }
}

// Metric and label names differ in two ways here: a colon is allowed only in a metric name, and a
// label name may not start with two underscores, though one is fine.
TEST(MetricsText, NamesAreThoseTheFormatAllows) {
  for (const char* name : {"quorvane_site_findings", "a", "_x", "a:b", "x9"}) {
    EXPECT_TRUE(IsMetricName(name)) << name;
  }
  // The empty name, a leading digit and a letter outside ASCII are refused along with the hyphen
  // and the space.
  for (const char* name : {"", "9a", "a-b", "a b", "é"}) EXPECT_FALSE(IsMetricName(name)) << name;
  for (const char* name : {"site", "folder", "_x", "code9"}) EXPECT_TRUE(IsLabelName(name)) << name;
  for (const char* name : {"", "__name__", "__x", "a:b", "9a", "a-b"}) {
    EXPECT_FALSE(IsLabelName(name)) << name;
  }
}

// Label values as the exporters write them: the program's words in snake_case.
TEST(MetricsText, WordsAsALabelValueInSnakeCase) {
  const std::pair<const char*, const char*> table[] = {{"port not opened", "port_not_opened"},
                                                       {"impossible-time", "impossible_time"},
                                                       {"complete", "complete"},
                                                       {"  Two  Spaces -- x9 ", "two_spaces_x9"},
                                                       {"", ""}};
  for (const auto& [words, value] : table) EXPECT_EQ(SnakeCase(words), value) << words;
}

// A label on every sample follows each sample's own, also on a sample without labels.
TEST(MetricsText, LabelsOnEverySampleFollowItsOwn) {
  MetricsText text;
  const std::string value = "2\"\n";
  const MetricLabel shard[] = {{"shard", value}};
  text.OnEverySample(shard);
  text.Family("quorvane_a", MetricType::Gauge, "A.");
  text.Sample({}, 1);
  text.Sample({{"code", "x"}}, 2);
  EXPECT_EQ(text.Text(),
            "# HELP quorvane_a A.\n"
            "# TYPE quorvane_a gauge\n"
            "quorvane_a{shard=\"2\\\"\\n\"} 1\n"
            "quorvane_a{code=\"x\",shard=\"2\\\"\\n\"} 2\n");
}

}  // namespace
