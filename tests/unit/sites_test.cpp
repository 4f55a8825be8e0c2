// The sites file of a collection: CSV as RFC 4180 has it, the columns found by name, every
// faulty line refused with its number and text, the report names made safe, the shards.
#include "collect/sites.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ports/network_address.h"
#include "text/quoted_name.h"

namespace {

std::string Header() { return "site,port,folder,owner\n"; }

struct Refused {
  const char* Name;
  std::string Text;
  std::size_t Line;
  const char* Says;
};

TEST(SitesList, EveryFaultyLineIsNamedAndNothingIsTaken) {
  const std::vector<Refused> cases = {
      {"no port column", "site,folder\na,b\n", 1, "no column \"port\""},
      {"no site column", "port\n3\n", 1, "no column \"site\""},
      {"a column twice", "site,port,Site\na,3,b\n", 1, "named twice"},
      {"empty file", "", 1, "empty"},
      {"only a header", "site,port\n", 1, "no site follows"},
      {"no name", Header() + ",COM3,,\n", 2, "no name"},
      {"no port", Header() + "a,,,\n", 2, "no port"},
      {"COM number out of range", Header() + "a,COM256,,\n", 2, "no COM number"},
      {"an address that does not parse", Header() + "a,rfc2217://host,,\n", 2, "no address"},
      {"an address with a space", Header() + "a,tcp://a b:1,,\n", 2, "no address"},
      {"an address with one slash", Header() + "a,3,,\nb,rfc2217:/h:1,,\n", 3,
       "the port rfc2217:/h:1 is no address: one slash after 'rfc2217:': did you mean "
       "rfc2217://h:1?"},
      {"an address with options", Header() + "a,tcp://h:1?timeout=3,,\n", 2,
       "takes no options ('?timeout=3')"},
      {"an address of another scheme", Header() + "a,telnet://h:1,,\n", 2,
       "'telnet' is no scheme of a device server's address"},
      {"a folder that climbs out", Header() + "a,3,north/../../etc,\n", 2, "climbs out"},
      {"an absolute folder", Header() + "a,3,/etc,\n", 2, "not below"},
      {"a drive", Header() + "a,3,C:\\\\temp,\n", 2, "names a drive"},
      {"a control character", Header() + "\"a\x1b[31m\",3,,\n", 2, "control character"},
      {"not UTF-8", Header() + "caf\xE9,3,,\n", 2, "not UTF-8"},
      {"too few fields", Header() + "a,3\n", 2, "2 fields where the header has 4"},
      {"too many fields", Header() + "a,3,x,y,z\n", 2, "5 fields"},
      {"one field", Header() + "a\n", 2,
       "1 field where the header has 4 (a comma in a name needs the name in quotes)"},
      {"too few fields by ';'", "site;port\na\n", 2,
       "1 field where the header has 2 (a ';' in a name needs the name in quotes)"},
      {"too few fields by tabs", "site\tport\tfolder\na\t3\n", 2,
       "2 fields where the header has 3 (a tab in a name needs the name in quotes)"},
      {"a duplicate site", Header() + "a,3,,\nb,4,,\na,5,,\n", 4, "on line 2 already"},
      {"two sites on one port", Header() + "a,COM3,,\nb,3,,\n", 3, "that of the site on line 2"},
      {"two sites on one address", Header() + "a,rfc2217://Box:7001,,\nb,tcp://box:7001,,\n", 3,
       "one capture a port at a time"},
      {"two names, one report", Header() + "a b,3,,\nA_b,4,,\n", 3, "its report"},
      {"an unclosed quote", Header() + "\"a,3,,\n", 2, "does not end"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.Name);
    const SitesList list = ReadSitesList(c.Text);
    ASSERT_FALSE(list.Problems.empty());
    const SitesProblem& problem = list.Problems.back();
    EXPECT_EQ(problem.Line, c.Line);
    EXPECT_NE(problem.What.find(c.Says), std::string::npos) << problem.What;
  }
  // Every faulty line is named, not only the first.
  const SitesList many = ReadSitesList(Header() + ",3,,\nok,4,,\nb,,,\nc,COM999,,\n");
  ASSERT_EQ(many.Problems.size(), 3u);
  EXPECT_EQ(many.Problems[0].Line, 2u);
  EXPECT_EQ(many.Problems[1].Line, 4u);
  EXPECT_EQ(many.Problems[2].Line, 5u);
  EXPECT_EQ(many.Problems[2].Text, "c,COM999,,");
}

// Two names of one device (a by-id link and the device, a COM number linked to it) are one
// port: the second site is refused, as the system resolves them.
std::vector<std::string> DeviceOfForTheTest(const ResolvedDevice& port) {
  if (port.Text == "/dev/serial/by-id/usb-FTDI_A1-if00-port0") return {"/dev/ttyUSB0"};
  if (port.What == ResolvedDevice::Kind::ComNumber && port.ComNumber == 5) return {"/dev/ttyUSB0"};
  return {port.Text};
}

TEST(SitesList, TwoNamesOfOneDeviceAreOnePort) {
  for (const char* second : {"/dev/serial/by-id/usb-FTDI_A1-if00-port0", "COM5"}) {
    SCOPED_TRACE(second);
    const SitesList list =
        ReadSitesList(Header() + "a,/dev/ttyUSB0,,\nb," + second + ",,\n", DeviceOfForTheTest);
    ASSERT_EQ(list.Problems.size(), 1u);
    EXPECT_EQ(list.Problems[0].Line, 3u);
  }
  EXPECT_TRUE(ReadSitesList(Header() + "a,/dev/ttyUSB0,,\nb,/dev/ttyUSB1,,\n", DeviceOfForTheTest)
                  .Problems.empty());
}

// Every spelling the system reads as one address is that address.
TEST(SitesList, EverySpellingOfANumericHostIsOne) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"127.0.0.1", "127.0.0.1"},
      {"127.1", "127.0.0.1"},
      {"0x7f.0.0.1", "127.0.0.1"},
      {"0X7F.1", "127.0.0.1"},
      {"0177.0.0.01", "127.0.0.1"},
      {"2130706433", "127.0.0.1"},
      {"10.1.258", "10.1.1.2"},
      {"::1", "::1"},
      {"0:0::1", "::1"},
      {"0:0:0:0:0:0:0:1", "::1"},
      {"::0001", "::1"},
      {"::ffff:127.0.0.1", "127.0.0.1"},
      {"::FFFF:7f00:1", "127.0.0.1"},
      {"2001:DB8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"2001:db8::", "2001:db8::"},
      {"::", "::"},
      {"1:0:2:0:0:3:0:0", "1:0:2::3:0:0"},
      {"fe80::1%ETH0", "fe80::1%eth0"},
  };
  for (const auto& [written, canonical] : cases) {
    EXPECT_EQ(CanonicalNumericHost(written).value_or("(a name)"), canonical) << written;
  }
  for (const char* name :
       {"box.example", "localhost", "127.0.0.1.", "1.2.3.4.5", "256.0.0.1", "1.16777216",
        "08.0.0.1", "0x", "4294967296", "1::2::3", ":1", "1:", "1:2:3:4:5:6:7:8:9",
        "1:2:3:4:5:6:7::8", "::1.2.3", "::01.2.3.4", "12345::1", "1e100"}) {
    EXPECT_FALSE(CanonicalNumericHost(name)) << name << " is a name (or nothing)";
  }
}

// One server port under several spellings or names is one port.
TEST(SitesList, OneServerPortUnderSeveralSpellingsIsOnePort) {
  for (const char* second :
       {"tcp://127.1:2001", "rfc2217://0x7f.0.0.1:2001", "tcp://2130706433:2001",
        "tcp://[::ffff:127.0.0.1]:2001", "socket://0177.0.0.1:2001/"}) {
    SCOPED_TRACE(second);
    const SitesList list =
        ReadSitesList(Header() + "a,rfc2217://127.0.0.1:2001,,\nb," + second + ",,\n");
    ASSERT_EQ(list.Problems.size(), 1u);
    EXPECT_EQ(list.Problems[0].Line, 3u);
    EXPECT_NE(
        list.Problems[0].What.find("that of the site on line 2: one capture a port at a time"),
        std::string::npos)
        << list.Problems[0].What;
  }
  EXPECT_EQ(
      ReadSitesList(Header() + "a,tcp://[::1]:7001,,\nb,tcp://[0:0::1]:7001,,\n").Problems.size(),
      1u);
  // Another port, another address: other devices.
  EXPECT_TRUE(ReadSitesList(Header() + "a,tcp://127.0.0.1:2001,,\nb,tcp://127.1:2002,,\n"
                                       "c,tcp://127.0.0.2:2001,,\nd,tcp://[::1]:2001,,\n")
                  .Problems.empty());

  // Names as the front end looks them up: localhost is 127.0.0.1 (and ::1); a name it could
  // not look up stands for itself alone, and is not refused for that.
  const DevicesOfPort lookUp = [](const ResolvedDevice& port) -> std::vector<std::string> {
    if (port.Text == "tcp://localhost:2001") {
      return {"tcp://localhost:2001", "tcp://127.0.0.1:2001", "tcp://[::1]:2001"};
    }
    return {port.Text};
  };
  for (const char* first :
       {"rfc2217://127.0.0.1:2001", "tcp://[0::1]:2001", "tcp://LocalHost:2001"}) {
    SCOPED_TRACE(first);
    const SitesList list =
        ReadSitesList(Header() + "a," + first + ",,\nb,tcp://localhost:2001,,\n", lookUp);
    ASSERT_EQ(list.Problems.size(), 1u);
    EXPECT_EQ(list.Problems[0].Line, 3u);
  }
  EXPECT_TRUE(
      ReadSitesList(Header() + "a,tcp://127.0.0.1:2001,,\nb,tcp://gone.invalid:2001,,\n", lookUp)
          .Problems.empty());
  // Every port that reads right is told before any is asked about, once, so that the front end
  // may look all the names up at once.
  std::vector<std::string> calls;
  ReadSitesList(
      Header() + "a,tcp://x:1,,\nbad,,,\nb,COM3,,\n",
      [&calls](const ResolvedDevice& port) {
        calls.push_back("devices " + port.Text);
        return std::vector<std::string>{port.Text};
      },
      [&calls](const std::vector<ResolvedDevice>& ports) {
        calls.push_back("ports " + std::to_string(ports.size()));
      });
  EXPECT_EQ(calls, (std::vector<std::string>{"ports 2", "devices tcp://x:1", "devices COM3"}));
}

// Windows drops the dots and spaces that end a name and ignores case: "north." and "North" are
// one folder there, so two sites in them would share a report. The reports of ordinary names
// go where they went.
TEST(SitesList, ReportsThatWindowsFindsAsOneAreOne) {
  for (const char* second : {"north.", "North", "NORTH..", "./north./", "north./"}) {
    SCOPED_TRACE(second);
    const SitesList list = ReadSitesList(Header() + "Pump,3,north,\npump,4," + second + ",\n");
    ASSERT_EQ(list.Problems.size(), 1u);
    EXPECT_EQ(list.Problems[0].Line, 3u);
    EXPECT_NE(list.Problems[0].What.find("its report"), std::string::npos);
  }
  const SitesList apart = ReadSitesList(Header() + "Pump,3,north,\nPump 2,4,north.,\nx,5,.x,\n");
  ASSERT_TRUE(apart.Problems.empty()) << apart.Problems.front().What;
  EXPECT_EQ(apart.Sites[0].Report(), "north/Pump.txt");
  EXPECT_EQ(apart.Sites[1].Report(), "north./Pump_2.txt");
  EXPECT_EQ(apart.Sites[2].Report(), ".x/x.txt");
}

// A name, a port or a folder of a megabyte is refused in a message of a few hundred bytes,
// cut where it says so.
TEST(SitesList, AHugeNameIsCutInTheMessage) {
  const std::string huge(1 << 20, 'n');
  const SitesList list = ReadSitesList(Header() + huge + ",3,,\n" + huge + ",4,,\nx,COM" +
                                       std::string(1 << 20, '9') + ",,\ny,5," + huge + "/../..,\n");
  ASSERT_EQ(list.Problems.size(), 3u);
  for (const SitesProblem& problem : list.Problems) {
    EXPECT_LT(problem.What.size(), 600u);
    EXPECT_NE(problem.What.find("'..."), std::string::npos) << problem.What;
  }
  EXPECT_NE(list.Problems[0].What.find("on line 2 already"), std::string::npos);
  EXPECT_NE(list.Problems[1].What.find("no COM number"), std::string::npos);
  EXPECT_NE(list.Problems[2].What.find("climbs out"), std::string::npos);
  EXPECT_EQ(QuotedNameCut("short name"), "'short name'");
  EXPECT_EQ(QuotedNameCut("plain"), "plain") << "a name that is whole is as QuotedName shows it";
  EXPECT_EQ(QuotedNameCut("abcdef", 3), "'abc'...");
  EXPECT_EQ(QuotedNameCut("ab\xC3\xA4x", 3), "'ab'...") << "never inside a character";
}

TEST(SitesList, PortsFoldersAndReportNames) {
  const SitesList list = ReadSitesList(
      "owner,PORT, Site ,folder\n"
      "me,3,North pump,north/wells\n"
      "me,com12,Süd 2,.\\south\\\n"
      "me,rfc2217://[::1]:7001,CON,\n"
      "me,tcp://box.example:4001,../x,./a//b/\n"
      "me,/dev/ttyUSB0,\"semi;colon\",\n");
  ASSERT_TRUE(list.Problems.empty()) << list.Problems.front().What;
  ASSERT_EQ(list.Sites.size(), 5u);
  const Site& north = list.Sites[0];
  EXPECT_EQ(north.Name, "North pump");
  EXPECT_EQ(north.Choice.What, ResolvedDevice::Kind::ComNumber);
  EXPECT_EQ(north.Choice.ComNumber, 3);
  EXPECT_EQ(north.Report(), "north/wells/North_pump.txt");
  EXPECT_EQ(list.Sites[1].Choice.ComNumber, 12);
  EXPECT_EQ(list.Sites[1].Report(), "south/S__d_2.txt");
  EXPECT_EQ(list.Sites[2].Choice.What, ResolvedDevice::Kind::Rfc2217);
  EXPECT_EQ(list.Sites[2].Choice.Text, "rfc2217://[::1]:7001");
  EXPECT_TRUE(list.Sites[2].Networked);
  EXPECT_EQ(list.Sites[2].ReportName, "CON_.txt") << "no name a Windows device has";
  EXPECT_EQ(list.Sites[3].Report(), "a/b/.._x.txt") << "a name, never a way up";
  EXPECT_EQ(list.Sites[4].ReportName, "semi_colon.txt");
  EXPECT_EQ(list.Sites[4].Line, 6u);
}

// As spreadsheets write CSV: ',' or, where ',' is the decimal point, ';', or tabs; the
// separator is the header line's, a ',' or ';' inside a field of another separator is text.
TEST(SitesList, SemicolonsAndTabsAsSpreadsheetsWriteThem) {
  for (const char* separator : {",", ";", "\t"}) {
    const std::string s = separator;
    const std::string other = s == ";" ? "," : ";";
    const SitesList list = ReadSitesList(
        "\xEF\xBB\xBF\r\nsite" + s + "port" + s + "note\r\n" + "North" + other + "2" + s + "3" + s +
        "x" + other + "y\r\n\"We" + other + "ir\"" + s + "tcp://192.0.2.1:4001" + s + "\r\n");
    ASSERT_TRUE(list.Problems.empty()) << separator << ": " << list.Problems.front().What;
    ASSERT_EQ(list.Sites.size(), 2u) << separator;
    EXPECT_EQ(list.Sites[0].Name, "North" + other + "2");
    EXPECT_EQ(list.Sites[0].Choice.ComNumber, 3);
    EXPECT_EQ(list.Sites[1].Name, "We" + other + "ir");
    EXPECT_EQ(list.Sites[1].Choice.Text, "tcp://192.0.2.1:4001");
  }
  // A header of none of them names what it lacks and how the line is written.
  const SitesList wrong = ReadSitesList("site|port\nNorth|3\n");
  ASSERT_EQ(wrong.Problems.size(), 1u);
  EXPECT_EQ(wrong.Problems[0].What,
            "the header has no column \"site\" (the first line names the columns: site,port and, "
            "if wanted, folder, separated by ',', ';' or a tab)");
  const SitesList semicolons = ReadSitesList("site;name\nNorth;3\n");
  ASSERT_EQ(semicolons.Problems.size(), 1u);
  EXPECT_EQ(semicolons.Problems[0].What.rfind("the header has no column \"port\"", 0), 0u)
      << "split at the separator it has: " << semicolons.Problems[0].What;
}

TEST(SitesList, SafeNames) {
  EXPECT_EQ(SafeNameOf("a/b\\c:d*e"), "a_b_c_d_e");
  EXPECT_EQ(SafeNameOf("nul.backup"), "nul_.backup");
  EXPECT_EQ(SafeNameOf("COM1"), "COM1_");
  EXPECT_EQ(SafeNameOf("COM10"), "COM10");
  EXPECT_EQ(SafeNameOf(std::string(300, 'x')).size(), 120u);
}

TEST(Shards, EverySiteInExactlyOneShardTheSameEveryTime) {
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back("site-" + std::to_string(i));
  std::vector<std::size_t> sizes(7, 0);
  for (const std::string& name : names) {
    const unsigned shard = ShardOf(name, 7);
    ASSERT_LT(shard, 7u);
    EXPECT_EQ(ShardOf(name, 7), shard);
    ++sizes[shard];
  }
  for (const std::size_t size : sizes) EXPECT_GT(size, 100u) << "the hash spreads the sites";
  // FNV-1a 64 as published: another machine's runner computes the same.
  EXPECT_EQ(StableNameHash(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(StableNameHash("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(ShardOf("anything", 1), 0u);
}

}  // namespace
