// The short names of one directory, as DOSBox 0.74's DIR listed them for
// the same host names read in the same order. Every row below was seen in
// DOSBox (its DIR /B, and TYPE for which entry a name reaches), on
// directories whose host order was known.
#include "platform/dos/dos_name_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace kaplor::platform {
namespace {

struct Shown {
  const char* host;
  const char* dos;
};

std::vector<std::string> DosNames(const DosNameTable& table) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < table.size(); ++i) names.emplace_back(table.DosName(i));
  return names;
}

// Each case is one directory, its host names in directory order.
TEST(DosNameTable, ShowsWhatDosBoxShowed) {
  struct Case {
    const char* name;
    std::vector<Shown> entries;
  };
  const Case cases[] = {
      {"a directory of odd names",
       {{"trailing.", "TRAILING"},
        {"a b.gif", "AB~1.GIF"},
        {"X+Y.GIF", "X+Y.GIF"},
        {".hidden", "HIDDEN~1"},
        {"a,b.gif", "A,B.GIF"},
        {"a..gif", "A~1.GIF"},
        {"NOEXT", "NOEXT"},
        {"Ok.Gif", "OK.GIF"},
        {"abcdefghi.gif", "ABCDEF~1.GIF"},
        {"ab.gi f", "AB~2.GIF"},
        {"name with space.gif", "NAMEWI~1.GIF"},
        {"LONG PICTURE NAME.GIF", "LONGPI~1.GIF"},
        {"x.jpeg", "X~1.JPE"},
        {"a=b.gif", "A=B.GIF"},
        {"..x.gif", "X~2.GIF"},
        {"x.gif.", "X~3"},
        {"averylongname2.gif", "AVERYL~1.GIF"},
        {"averylongnamf.gif", "AVERYL~2.GIF"},
        {"OK.GIF", "OK~1.GIF"},
        // DOSBox's search for a number misses the A~1 above: two entries
        // show one name.
        {"a.b.c.gif", "A~1.GIF"},
        {"a'b.gif", "A'B.GIF"},
        {".hidden.gif", "HIDDEN~2.GIF"},
        {"abcdefgh.gif", "ABCDEFGH.GIF"},
        {"UPPERlower.GIF", "UPPERL~1.GIF"},
        {"photo.jpeg", "PHOTO~1.JPE"},
        {"tilde~1.gif", "TILDE~1.GIF"},
        // A valid name already taken by a short name is shortened itself.
        {"A~1.GIF", "A~1~2.GIF"},
        {"averylongname.gif", "AVERYL~3.GIF"},
        {"abc.defg", "ABC~3.DEF"},
        {"A[1].GIF", "A[1].GIF"},
        {"a;b.gif", "A;B.GIF"},
        {"ab", "AB"},
        {"a.b", "A.B"},
        {"ok.gif", "OK~2.GIF"},
        {"noext", "NOEXT~1"}}},
      {"blanks and leading dots",
       {{"~~~~~~~~~.gif", "~~~~~~~1.GIF"},
        {"~1.gif", "~1.GIF"},
        {"~.gif", "~.GIF"},
        {"a.gif ", "A~2.GIF"},
        {"x. gif", "X~2.GIF"},
        {"x .gif", "X~2.GIF"},
        {" x.gif", "X~2.GIF"},
        {" .gif", "~1.GIF"},
        {". .gif", "GIF~1"},
        {"..gif", "GIF~2"},
        {".gif", ".GIF"}}},
      {"extensions and trailing dots",
       {{"photo...gif", "PHOTO~1.GIF"},
        {"photo..", "PHOTO."},
        {"photo.", "PHOTO"},
        {".photo", "PHOTO~2"},
        {"photo.j p", "PHOTO~3.JP"},
        {"PHOTO~1.JPE", "PHOTO~1.JPE"},
        {"photo.jpe", "PHOTO.JPE"},
        {"photo.jpg", "PHOTO.JPG"},
        {"photo.jpeg", "PHOTO~4.JPE"}}},
      {"a short name's start counts, a valid name's does not",
       {{"a b.gif", "AB~1.GIF"}, {"abcdefgh.gif", "ABCDEFGH.GIF"}, {"abc.defg", "ABC~2.DEF"}}},
      {"the same, the other way round", {{"abc.defg", "ABC~1.DEF"}, {"a b.gif", "AB~1.GIF"}}},
      {"case twins in directory order", {{"Ok.gif", "OK.GIF"}, {"OK.GIF", "OK~1.GIF"}, {"ok.gif", "OK~2.GIF"}}},
      {"a valid name that a short name took first",
       {{"a.b.c.gif", "A~1.GIF"}, {"a..gif", "A~2.GIF"}, {"A~1.GIF", "A~1~3.GIF"}}},
      {"a short name equal to a valid name before it",
       {{"A~1.GIF", "A~1.GIF"}, {"a.b.c.gif", "A~1.GIF"}, {"a..gif", "A~2.GIF"}}},
      {"numbers follow directory order",
       {{"abcdefghij.gif", "ABCDEF~1.GIF"},
        {"abcdefgh.gif", "ABCDEFGH.GIF"},
        {"abcdef.gif", "ABCDEF.GIF"},
        {"abcdefghi.gif", "ABCDEF~2.GIF"}}},
      {"characters DOS refuses stay",
       {{"long+name.gif", "LONG+N~1.GIF"},
        {"long name.gif", "LONGNA~1.GIF"},
        {"a[b]c.gif", "A[B]C.GIF"},
        {"averyveryverylong[1].gif", "AVERYV~1.GIF"},
        {"x=y z.gif", "X=YZ~1.GIF"},
        {"\xC3\xA4\xC3\xB6\xC3\xBC.gif", "\xC3\xA4\xC3\xB6\xC3\xBC.GIF"}}},
      {"directories alike",
       {{"verylongdir", "VERYLO~1"},
        {"a.bcd", "A.BCD"},
        {"disc.d", "DISC.D"},
        {"Disc Three", "DISCTH~1"},
        {"disctwo.gif", "DISCTWO.GIF"},
        {"Disc Two Pictures", "DISCTW~1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> host_names;
    std::vector<std::string> expected;
    for (const Shown& entry : c.entries) {
      host_names.emplace_back(entry.host);
      expected.emplace_back(entry.dos);
    }
    const DosNameTable table(host_names);
    EXPECT_EQ(DosNames(table), expected);
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table.HostName(i), host_names[i]);
  }
}

// Many names sharing a start: the number grows and the start shrinks to
// keep eight characters.
TEST(DosNameTable, NumbersGrowAndStartsShrink) {
  struct Case {
    const char* format;                                      // printf format of the host names
    int count;                                               // read from count - 1 down to 0
    std::vector<std::pair<std::size_t, const char*>> shown;  // position read -> name
  };
  const Case cases[] = {
      {"averylongname%d.gif",
       1200,
       {{0, "AVERYL~1.GIF"},
        {8, "AVERYL~9.GIF"},
        {9, "AVERY~10.GIF"},
        {98, "AVERY~99.GIF"},
        {99, "AVER~100.GIF"},
        {998, "AVER~999.GIF"},
        {999, "AVE~1000.GIF"},
        {1199, "AVE~1200.GIF"}}},
      {"ab cd%d", 1100, {{0, "ABCD10~1"}, {9, "ABCD1~10"}, {99, "ABCD~100"}, {999, "ABC~1000"}, {1099, "ABC~1100"}}},
      // After A~10 DOSBox's search for a number always lands on a name that
      // ends its run: every later name is A~10.GIF too.
      {"a.b%d.gif", 120, {{0, "A~1.GIF"}, {8, "A~9.GIF"}, {9, "A~10.GIF"}, {10, "A~10.GIF"}, {119, "A~10.GIF"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::vector<std::string> host_names;
    for (int i = c.count - 1; i >= 0; --i) {
      char name[64];
      std::snprintf(name, sizeof name, c.format, i);
      host_names.emplace_back(name);
    }
    const DosNameTable table(host_names);
    for (const auto& [position, dos_name] : c.shown) EXPECT_EQ(table.DosName(position), dos_name) << position;
  }
}

// Which entry a name reaches, as DOSBox's TYPE opened it; where two
// entries show one name, DOSBox's order and search decide.
TEST(DosNameTable, FindsTheEntryDosReaches) {
  struct Case {
    const char* name;
    std::vector<std::string> directory;
    std::vector<Shown> reached;  // DOS name -> host name, nullptr for none
  };
  const Case cases[] = {
      {"a name two entries show",
       {"A~1.GIF", "a.b.c.gif", "a..gif"},
       {{"A~1.GIF", "A~1.GIF"}, {"A~2.GIF", "a..gif"}, {"A~1~2.GIF", nullptr}}},
      {"names several entries show",
       {" x.gif", "x. gif", "~~~~~~~~~.gif", "x .gif", "~1.gif", "a.gif ", " .gif"},
       {{"A~1.GIF", "a.gif "},
        {"X~1.GIF", " x.gif"},
        {"X~2.GIF", "x. gif"},
        {"~1.GIF", "~1.gif"},
        {"~~~~~~~1.GIF", "~~~~~~~~~.gif"}}},
      {"thirty-one entries showing A~10.GIF",
       {"a.b16.gif", "a.b37.gif", "a.b32.gif", "a.b14.gif", "a.b12.gif", "a.b22.gif", "a.b10.gif", "a.b36.gif",
        "a.b33.gif", "a.b18.gif", "a.b28.gif", "a.b38.gif", "a.b20.gif", "a.b21.gif", "a.b35.gif", "a.b30.gif",
        "a.b2.gif",  "a.b1.gif",  "a.b29.gif", "a.b11.gif", "a.b3.gif",  "a.b0.gif",  "a.b4.gif",  "a.b7.gif",
        "a.b27.gif", "a.b24.gif", "a.b15.gif", "a.b34.gif", "a.b31.gif", "a.b13.gif", "a.b26.gif", "a.b25.gif",
        "a.b39.gif", "a.b19.gif", "a.b5.gif",  "a.b23.gif", "a.b17.gif", "a.b9.gif",  "a.b6.gif",  "a.b8.gif"},
       {{"A~1.GIF", "a.b16.gif"}, {"A~10.GIF", "a.b15.gif"}, {"A~9.GIF", "a.b33.gif"}}},
      {"case twins",
       {"Ok.gif", "OK.GIF", "ok.gif"},
       {{"OK.GIF", "Ok.gif"}, {"OK~1.GIF", "OK.GIF"}, {"ok.gif", nullptr}}},
      {"a trailing dot", {"photo..", "photo."}, {{"PHOTO", "photo."}, {"PHOTO.", "photo."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DosNameTable table(c.directory);
    for (const Shown& reached : c.reached) {
      SCOPED_TRACE(reached.host);
      const std::optional<std::size_t> entry = table.Find(reached.host);
      if (reached.dos == nullptr) {
        EXPECT_FALSE(entry.has_value());
      } else {
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(table.HostName(*entry), reached.dos);
      }
    }
  }
}

// DIR never lists a name that ends in a dot on its own, and of two entries
// showing one name only the one DOS reaches can be found by it.
TEST(DosNameTable, ReachableEntries) {
  const DosNameTable alone({"abcc.."});
  EXPECT_EQ(DosNames(alone), std::vector<std::string>{"ABCC."});
  EXPECT_FALSE(alone.Reachable(0));
  const DosNameTable with_plain({"abcc..", "abcc."});
  EXPECT_EQ(DosNames(with_plain), (std::vector<std::string>{"ABCC.", "ABCC"}));
  EXPECT_FALSE(with_plain.Reachable(0));
  EXPECT_TRUE(with_plain.Reachable(1));
  const DosNameTable twice({"A~1.GIF", "a.b.c.gif", "a..gif"});
  EXPECT_TRUE(twice.Reachable(0));
  EXPECT_FALSE(twice.Reachable(1));
  EXPECT_TRUE(twice.Reachable(2));
}

// A large directory of names that DOSBox numbers alike, many shown by two
// entries or more: each entry is reachable exactly where its name reaches
// it, and the name order visits every entry once, twins in directory order.
TEST(DosNameTable, ReachableAndNameOrderInALargeDirectory) {
  std::vector<std::string> host_names;
  for (int i = 0; i < 3000; ++i) {
    const int n = (i * 7919) % 3000;
    switch (i % 5) {
      case 0: host_names.push_back("a.b" + std::to_string(n) + ".gif"); break;
      case 1: host_names.push_back("A~" + std::to_string(n % 40) + ".GIF"); break;
      case 2: host_names.push_back("long picture " + std::to_string(n) + ".gif"); break;
      case 3: host_names.push_back("Pic" + std::to_string(n % 500) + ".gif"); break;
      default: host_names.push_back("pic" + std::to_string(n % 500) + ".GIF."); break;
    }
  }
  const DosNameTable table(host_names);
  std::size_t shared = 0;
  for (std::size_t entry = 0; entry < table.size(); ++entry) {
    const std::string_view name = table.DosName(entry);
    const bool reached = !name.empty() && name.back() != '.' && table.Find(name) == entry;
    EXPECT_EQ(table.Reachable(entry), reached) << table.HostName(entry);
    if (!reached && !name.empty() && name.back() != '.') ++shared;
  }
  EXPECT_GT(shared, 0U);  // the case this is about
  std::vector<std::size_t> visited;
  table.VisitInNameOrder([&visited](std::size_t entry) { visited.push_back(entry); });
  ASSERT_EQ(visited.size(), table.size());
  for (std::size_t k = 1; k < visited.size(); ++k) {
    const std::string_view before = table.DosName(visited[k - 1]);
    const std::string_view after = table.DosName(visited[k]);
    EXPECT_TRUE(before < after || (before == after && visited[k - 1] < visited[k])) << before << " " << after;
  }
}

}  // namespace
}  // namespace kaplor::platform
