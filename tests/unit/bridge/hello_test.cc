/*
 * Checks how payload bytes become a challenge or a call, and which payloads are refused, by way of
 * tables of byte strings. ParseHello gives a challenge or a fault, ParseCall a call or nothing,
 * and DosDirectory rebuilds a full DOS path from a parsed call. The payloads carry the s suffix
 * because they hold NUL bytes, at which a string made from a plain literal would end.
 */
#include "bridge/hello.h"

#include <gtest/gtest.h>

namespace kaplor::bridge {
namespace {

using namespace std::string_literals;

TEST(ParseHello, TheChallengeAndEveryHelloThatIsNone) {
  const struct {
    const char* name;
    // Some literals below are split in two because an escape takes in the digits after it: \x80
    // would read on into the C, and \0 followed by 3 would become one byte.
    std::string payload;
    // The version byte decides before the form does: a lone 0 is already kOlderDos and a stub
    // after 3 is still kNewerDos. Only a payload of version 2, or an empty one, is kUnreadable
    // here.
    HelloFault fault;
  } cases[] = {
      {"a hello of this version", "\x02\0CKP0A1B2F\0"s, HelloFault::kNone},
      {"a repeat is the same challenge",
       "\x02\x80"
       "CKP0A1B2F\0"s,
       HelloFault::kNone},
      {"the call of version 1, whole in its hello",
       "\x01\x03"
       "CWC\0 ALL\0COMSPEC=C:\\COMMAND.COM\0\0"s,
       HelloFault::kOlderDos},
      {"version 0", "\x00"s, HelloFault::kOlderDos},
      {"version 3, whatever follows", "\x03\0C"s, HelloFault::kNewerDos},
      {"version 255", "\xff"s, HelloFault::kNewerDos},
      {"empty", ""s, HelloFault::kUnreadable},
      {"no name", "\x02\0C"s, HelloFault::kUnreadable},
      {"a name too short", "\x02\0CKP0A1B2\0"s, HelloFault::kUnreadable},
      {"no NUL after the name", "\x02\0CKP0A1B2F"s, HelloFault::kUnreadable},
      {"a byte past the NUL", "\x02\0CKP0A1B2F\0\0"s, HelloFault::kUnreadable},
      {"lower-case hexadecimal", "\x02\0CKP0a1b2f\0"s, HelloFault::kUnreadable},
      {"another start", "\x02\0CXP0A1B2F\0"s, HelloFault::kUnreadable},
      {"a path in the name", "\x02\0CKP\\..\\AB\0"s, HelloFault::kUnreadable},
      {"a path separator of the host", "\x02\0CKP/0A1B2\0"s, HelloFault::kUnreadable},
      {"no drive letter",
       "\x02\0"
       "3KP0A1B2F\0"s,
       HelloFault::kUnreadable},
      {"a lower-case drive", "\x02\0cKP0A1B2F\0"s, HelloFault::kUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedHello hello = ParseHello(c.payload);
    EXPECT_EQ(hello.fault, c.fault);
    ASSERT_EQ(hello.challenge.has_value(), c.fault == HelloFault::kNone);
    if (hello.challenge) {
      EXPECT_EQ(hello.challenge->drive, 'C');
      EXPECT_EQ(hello.challenge->proof_name, "KP0A1B2F");
    }
  }
  // The two payloads differ in their second byte alone, 0x80 against 0. Neither ends in NUL, which
  // ParseHello would refuse, so IsRepeatHello answers without a well-formed hello.
  EXPECT_TRUE(
      IsRepeatHello("\x02\x80"
                    "CKP0A1B2F"s));
  EXPECT_FALSE(IsRepeatHello("\x02\0CKP0A1B2F"s));
}

TEST(ParseCall, TakesTheFieldsApartInTheirOrder) {
  const std::optional<Call> call = ParseCall(
      "\x03"
      "CWC\\GIFS\0 C:\\WC\\GIFS\\PIC.GIF\0WCNODEID=2\0COMSPEC=C:\\COMMAND.COM\0\0"s);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->flags, 3);
  EXPECT_EQ(call->drive, 'C');
  EXPECT_EQ(call->directory, "WC\\GIFS");
  EXPECT_EQ(call->tail, " C:\\WC\\GIFS\\PIC.GIF");
  EXPECT_EQ(call->environment, (std::vector<std::string>{"WCNODEID=2", "COMSPEC=C:\\COMMAND.COM"}));
  EXPECT_EQ(DosDirectory(*call), "C:\\WC\\GIFS");
}

TEST(ParseCall, EdgesOfTheEnvironmentAndWhatIsNoCall) {
  const struct {
    const char* name;
    std::string payload;
    // An empty vector is a call without entries. In \0C\0\0\0 the three NULs after the drive end
    // the directory, the tail and the list. The list's own NUL may be missing, an entry's may not.
    std::optional<std::vector<std::string>> environment;  // nothing: no call
  } cases[] = {
      {"root, empty tail, empty environment", "\0C\0\0\0"s, std::vector<std::string>{}},
      {"environment cut after an entry", "\0C\0\0A=1\0"s, std::vector<std::string>{"A=1"}},
      {"bytes after the empty entry are not entries", "\0C\0\0A=1\0\0B=2\0"s, std::vector<std::string>{"A=1"}},
      {"environment entry without its NUL", "\0C\0\0A=1"s, std::nullopt},
      {"tail without its NUL", "\0C\0 ALL"s, std::nullopt},
      {"directory without its NUL", "\0CWC"s, std::nullopt},
      {"too short", "\0"s, std::nullopt},
      {"a drive that is no letter",
       "\0"
       "3\0\0\0"s,
       std::nullopt},
      {"a lower-case drive", "\0c\0\0\0"s, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Call> call = ParseCall(c.payload);
    ASSERT_EQ(call.has_value(), c.environment.has_value());
    if (call) {
      EXPECT_EQ(call->environment, *c.environment);
      EXPECT_EQ(DosDirectory(*call), "C:\\");
    }
  }
}

}  // namespace
}  // namespace kaplor::bridge
