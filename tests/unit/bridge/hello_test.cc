/*
 * Checks the parsing of the hello's binary payload: a version byte, a flags byte, a drive letter,
 * then the directory, the command tail and the environment entries, each ended by a NUL. An empty
 * entry closes the environment. The drive and directory together give the DOS path.
 */
#include "bridge/hello.h"

#include <gtest/gtest.h>

namespace kaplor::bridge {
namespace {

using namespace std::string_literals;

TEST(ParseHello, TakesTheFieldsApartInTheirOrder) {
  // The s suffix keeps the NULs inside the text. The literal is split behind \x03 because C is a
  // hex digit and would be taken into the escape.
  const std::optional<Hello> hello = ParseHello(
      "\x01\x03"
      "CWC\\GIFS\0 C:\\WC\\GIFS\\PIC.GIF\0WCNODEID=2\0COMSPEC=C:\\COMMAND.COM\0\0"s);
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->flags, 3);
  EXPECT_EQ(hello->drive, 'C');
  EXPECT_EQ(hello->directory, "WC\\GIFS");
  EXPECT_EQ(hello->tail, " C:\\WC\\GIFS\\PIC.GIF");
  EXPECT_EQ(hello->environment, (std::vector<std::string>{"WCNODEID=2", "COMSPEC=C:\\COMMAND.COM"}));
  EXPECT_EQ(DosDirectory(*hello), "C:\\WC\\GIFS");
}

TEST(ParseHello, EdgesOfTheEnvironmentAndWhatIsNoHello) {
  // A missing final empty entry is tolerated, but an entry without its own NUL makes the whole
  // payload invalid.
  const struct {
    const char* name;
    std::string payload;
    std::optional<std::vector<std::string>> environment;  // nothing: no hello
  } cases[] = {
      {"root, empty tail, empty environment", "\x01\0C\0\0\0"s, std::vector<std::string>{}},
      {"environment cut after an entry", "\x01\0C\0\0A=1\0"s, std::vector<std::string>{"A=1"}},
      {"bytes after the empty entry are not entries", "\x01\0C\0\0A=1\0\0B=2\0"s, std::vector<std::string>{"A=1"}},
      {"environment entry without its NUL", "\x01\0C\0\0A=1"s, std::nullopt},
      {"tail without its NUL", "\x01\0C\0 ALL"s, std::nullopt},
      {"directory without its NUL", "\x01\0CWC"s, std::nullopt},
      {"too short", "\x01\0"s, std::nullopt},
      {"another version", "\x02\0C\0\0\0"s, std::nullopt},
      {"a drive that is no letter",
       "\x01\0"
       "3\0\0\0"s,
       std::nullopt},
      {"a lower-case drive", "\x01\0c\0\0\0"s, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Hello> hello = ParseHello(c.payload);
    // Both must agree before either is dereferenced below.
    ASSERT_EQ(hello.has_value(), c.environment.has_value());
    if (hello) {
      EXPECT_EQ(hello->environment, *c.environment);
      // The accepted payloads have an empty directory, which must give the root with its
      // backslash.
      EXPECT_EQ(DosDirectory(*hello), "C:\\");
    }
  }
}

}  // namespace
}  // namespace kaplor::bridge
