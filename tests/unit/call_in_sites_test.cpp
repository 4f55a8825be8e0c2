// Sites that call in: their listening ports, ids and the addresses they may call from, read
// with the whole file; the ranges of addresses as a listener compares a caller's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collect/sites.h"
#include "ports/address_range.h"
#include "ports/network_address.h"

namespace {

std::string Header() { return "site,port,id,from\n"; }

TEST(CallInSites, PortsIdsAndRangesAreRead) {
  // East and West share port 7200 and so carry different ids; North has a port to itself and may
  // leave its id empty. Out calls out, and the words in its from column would be refused in a site
  // that calls in.
  const SitesList list = ReadSitesList(Header() +
                                       "North,listen://:7100,,\n"
                                       "East,listen://0.0.0.0:7200,rtu-east,10.0.0.0/8 192.0.2.7\n"
                                       "West,listen://:7200,rtu-west,2001:db8::/32\n"
                                       "Out,tcp://192.0.2.1:7100,whatever,not a range\n");
  // The streamed front() is evaluated only when the assertion fails, and then Problems has an
  // entry to show.
  ASSERT_TRUE(list.Problems.empty()) << list.Problems.front().What;
  // The size is asserted before the indexing below: with fewer sites, list.Sites[3] would read
  // past the end.
  ASSERT_EQ(list.Sites.size(), 4u);
  EXPECT_TRUE(list.Sites[0].CallsIn());
  EXPECT_EQ(ListeningPortOf(list.Sites[0]), "* 7100");
  EXPECT_EQ(ListeningPortOf(list.Sites[1]), ListeningPortOf(list.Sites[2]))
      << "0.0.0.0 and no host are every address";
  EXPECT_EQ(list.Sites[1].Id, "rtu-east");
  EXPECT_EQ(list.Sites[1].From.size(), 2u);
  EXPECT_TRUE(list.Sites[1].Networked);
  EXPECT_FALSE(list.Sites[3].CallsIn());
  EXPECT_TRUE(list.Sites[3].Id.empty()) << "a site that calls out: the columns are the user's";
  EXPECT_TRUE(list.Sites[3].From.empty());
}

TEST(CallInSites, EveryFaultIsRefusedWithItsLine) {
  // Line counts from 1 with the header included; Says is a fragment that the problem's text must
  // contain.
  struct Case {
    const char* Name;
    std::string Text;
    std::size_t Line;
    const char* Says;
  };
  const std::vector<Case> cases = {
      {"a shared port without ids", Header() + "a,listen://:7100,,\nb,listen://:7100,,\n", 2,
       "needs an id"},
      {"one id missing", Header() + "a,listen://:7100,x,\nb,listen://:7100,,\n", 3, "needs an id"},
      {"an id shared", Header() + "a,listen://:7100,x,\nb,listen://:7100,x,\n", 3,
       "that of the site on line 2 on the same port"},
      {"two spellings of one port",
       Header() + "a,listen://127.0.0.1:7100,,\nb,listen://127.1:7100,,\n", 2, "needs an id"},
      {"every address and one", Header() + "a,listen://:7100,,\nb,listen://127.0.0.1:7100,,\n", 3,
       "one listens at every address"},
      {"a site calling out to it", Header() + "a,listen://:7100,,\nb,tcp://127.0.0.1:7100,,\n", 3,
       "the listening port"},
      // A connection to the unspecified address arrives at the loopback one.
      {"calling out to 0.0.0.0, listening at 127.0.0.1",
       Header() + "a,listen://127.0.0.1:7100,,\nb,tcp://0.0.0.0:7100,,\n", 3, "the listening port"},
      {"calling out to [::], listening at [::1]",
       Header() + "a,listen://[::1]:7100,,\nb,tcp://[::]:7100,,\n", 3, "the listening port"},
      {"calling out to a mapped 0.0.0.0, listening at 127.0.0.1",
       Header() + "a,listen://127.0.0.1:7100,,\nb,rfc2217://[::ffff:0.0.0.0]:7100,,\n", 3,
       "the listening port"},
      {"a malformed range", Header() + "a,listen://:7100,,10.0.0/8\n", 2, "the from column"},
      {"a range with host bits", Header() + "a,listen://:7100,,10.0.0.1/8\n", 2, "past its prefix"},
      {"a prefix too long", Header() + "a,listen://:7100,,10.0.0.0/33\n", 2, "prefix length"},
      {"an id too long",
       Header() + "a,listen://:7100," + std::string(kLongestCallerId + 1, 'x') + ",\n", 2,
       "longer than 64"},
      {"a port of no number", Header() + "a,listen://:0,,\n", 2, "no address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const SitesList list = ReadSitesList(c.Text);
    // An empty list ends the whole test here, later cases included; the message below calls
    // front(), which needs an entry.
    ASSERT_FALSE(list.Problems.empty());
    bool found = false;
    for (const SitesProblem& problem : list.Problems) {
      // Line and words must match in the same problem. Further problems in the list are let pass,
      // so this doesn't show that a fault is reported just once.
      if (problem.Line == c.Line && problem.What.find(c.Says) != std::string::npos) found = true;
    }
    EXPECT_TRUE(found) << list.Problems.front().Line << ": " << list.Problems.front().What;
  }
  // Shared listening ports with ids, and different addresses on one port number, are fine.
  const SitesList fine = ReadSitesList(Header() +
                                       "a,listen://127.0.0.1:7100,,\n"
                                       "b,listen://127.0.0.2:7100,,\n"
                                       "c,listen://[::1]:7300,one,\n"
                                       "d,listen://[0::1]:7300,two,\n");
  // Sites a and b have one port number at two addresses and need no ids. [::1] and [0::1] are one
  // address spelt twice, so c and d pass because their ids differ.
  EXPECT_TRUE(fine.Problems.empty()) << fine.Problems.front().What;
}

// A site that calls out to a name of this machine's: the name looked up as a connection looks
// it up, each address it has compared with the listening ports.
TEST(CallInSites, ACollectionThatWouldCallItselfIsRefusedByTheAddressesLookedUp) {
  // "office" is this machine, at 10.9.8.7; "field" is elsewhere, at 192.0.2.9.
  const DevicesOfPort lookedUp = [](const ResolvedDevice& port) -> std::vector<std::string> {
    const NetworkAddress& at = port.Address;
    const std::string number = std::to_string(at.Port);
    // A name gives two entries, itself as written and the address behind it, each as "tcp host
    // port"; only the second can lead back to this machine.
    if (at.Host == "office") return {"tcp office " + number, "tcp 10.9.8.7 " + number};
    if (at.Host == "field") return {"tcp field " + number, "tcp 192.0.2.9 " + number};
    return {"tcp " + at.Host + " " + number};
  };
  const IsOwnAddress own = [](const std::string& address) { return address == "10.9.8.7"; };
  struct Case {
    const char* What;
    std::string Sites;
    bool Refused;
  };
  const std::vector<Case> cases = {
      {"every address, by this machine's name", "In,listen://:27270,,\nOut,tcp://office:27270,,\n",
       true},
      {"raw or RFC 2217 alike", "In,listen://:27270,,\nOut,rfc2217://office:27270,,\n", true},
      {"the listening address itself, by name",
       "In,listen://10.9.8.7:27270,,\nOut,tcp://office:27270,,\n", true},
      {"another port of this machine", "In,listen://:27270,,\nOut,tcp://office:27271,,\n", false},
      {"another machine at that port", "In,listen://:27270,,\nOut,tcp://field:27270,,\n", false},
      {"another address of this machine than the one listened at",
       "In,listen://127.0.0.1:27270,,\nOut,tcp://office:27270,,\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const SitesList list = ReadSitesList(Header() + c.Sites, lookedUp, {}, own);
    if (!c.Refused) {
      EXPECT_TRUE(list.Problems.empty()) << list.Problems.front().What;
      continue;
    }
    // Here exactly one problem is allowed, so a row reported twice would fail.
    ASSERT_EQ(list.Problems.size(), 1u);
    EXPECT_EQ(list.Problems.front().Line, 3u);
    EXPECT_NE(list.Problems.front().What.find("is the listening port listen://"), std::string::npos)
        << list.Problems.front().What;
    EXPECT_NE(list.Problems.front().What.find("10.9.8.7, an address of this machine"),
              std::string::npos)
        << list.Problems.front().What;
  }
}

// Reads the ranges, turns the address into bytes and returns whether a range holds it. The checks
// are EXPECT because ASSERT returns without a value and can't stand in a function returning bool.
bool Within(const char* ranges, const char* address) {
  std::vector<AddressRange> read;
  std::string error;
  EXPECT_TRUE(ReadAddressRanges(ranges, read, error)) << error;
  const auto bytes = AddressBytes(address);
  EXPECT_TRUE(bytes.has_value()) << address;
  // The failed EXPECT above doesn't stop the function, and an empty optional must not be
  // dereferenced below.
  if (!bytes) return false;
  // A caller as a socket of both families sees it: IPv4 mapped into IPv6.
  if (bytes->size() == 4) {
    std::vector<std::uint8_t> mapped(10, 0);
    mapped.push_back(0xFF);
    mapped.push_back(0xFF);
    mapped.insert(mapped.end(), bytes->begin(), bytes->end());
    // Both forms must get the same verdict, so each caller of four bytes is tried twice, whichever
    // answer its test expects.
    EXPECT_EQ(InAddressRanges(read, mapped.data(), mapped.size()),
              InAddressRanges(read, bytes->data(), bytes->size()));
  }
  return InAddressRanges(read, bytes->data(), bytes->size());
}

TEST(AddressRanges, CallersInsideAndOutside) {
  EXPECT_TRUE(Within("10.0.0.0/8", "10.200.3.4"));
  EXPECT_FALSE(Within("10.0.0.0/8", "11.0.0.1"));
  EXPECT_TRUE(Within("192.0.2.7", "192.0.2.7"));
  EXPECT_FALSE(Within("192.0.2.7", "192.0.2.8"));
  EXPECT_TRUE(Within("192.0.2.0/25 198.51.100.0/24", "198.51.100.9"));
  EXPECT_FALSE(Within("192.0.2.0/25", "192.0.2.128"));
  EXPECT_TRUE(Within("0.0.0.0/0", "203.0.113.1"));
  EXPECT_FALSE(Within("0.0.0.0/0", "2001:db8::1")) << "an IPv4 range holds no IPv6 caller";
  EXPECT_TRUE(Within("2001:db8::/32", "2001:db8:ffff::1"));
  EXPECT_FALSE(Within("2001:db8::/32", "2001:db9::1"));
  EXPECT_TRUE(Within("::ffff:10.0.0.0/104", "10.1.2.3")) << "a mapped range is IPv4";
  EXPECT_TRUE(Within("::ffff:0:0/96", "203.0.113.1")) << "a mapped range written in hex";
  EXPECT_TRUE(Within("::ffff:a00:0/104", "10.1.2.3"));
  EXPECT_FALSE(Within("::ffff:a00:0/104", "11.1.2.3"));
  EXPECT_TRUE(Within("127.0.0.1", "::ffff:127.0.0.1"));
  EXPECT_FALSE(Within("127.0.0.1", "127.0.0.2"));
  EXPECT_TRUE(Within("2001:db8::1:0/127", "2001:db8::1:1"));
  // Several of these are near misses: 08 has a leading zero, 129 is one past IPv6's 128 bits, and
  // 95 is one bit short of the mapped prefix, so such a range would reach beyond IPv4 addresses.
  for (const char* bad :
       {"", "10.0.0.0/", "10.0.0.0/08", "10.0.0/8", "host.example", "1.2.3.4/x", "::1/129",
        "fe80::1%eth0", "10.0.0.0//8", "::ffff:10.0.0.0/95", "::ffff:0:0/95"}) {
    std::vector<AddressRange> read;
    std::string error;
    EXPECT_FALSE(ReadAddressRanges(bad, read, error)) << bad;
  }
}

}  // namespace
