#include "bridge/line_owner.h"

#include <gtest/gtest.h>

namespace kaplor::bridge {
namespace {

// --dosbox-user takes a name first, then a number; root is on every host.
TEST(ResolveUser, ANameOrANumber) {
  const struct {
    const char* user;
    std::optional<std::uint32_t> uid;
  } cases[] = {
      {"root", 0},
      {"0", 0},
      {"4000000", 4000000},
      {"no-such-user-here", std::nullopt},
      {"", std::nullopt},
      {"12a", std::nullopt},
      {"-1", std::nullopt},
      {" 0", std::nullopt},
      {"4294967295", std::nullopt},
      {"99999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    EXPECT_EQ(ResolveUser(c.user), c.uid);
  }
}

TEST(DescribeUser, NamesTheUserWhereTheDatabaseDoes) {
  EXPECT_EQ(DescribeUser(0), "user root (0)");
  EXPECT_EQ(DescribeUser(4000000), "user 4000000");
}

}  // namespace
}  // namespace kaplor::bridge
