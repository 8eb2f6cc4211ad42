/*
 * Checks two ways of cutting up a DOS path: into drive, root flag and components, or simply into a
 * directory text and a last name. Both work on the text as given: dot components are not resolved
 * and components keep their case, while a drive letter is raised to upper case.
 */
#include "platform/dos/dos_path.h"

#include <gtest/gtest.h>

namespace kaplor::platform {
namespace {

TEST(ParseDosPath, Table) {
  struct Case {
    const char* name;
    const char* input;
    std::optional<char> drive;
    bool absolute;
    std::vector<std::string> components;
    // Tells "GIFS\" from "GIFS", whose components are equal. In "C:\" the one separator counts
    // both as the root and as the ending.
    bool ends_with_separator;
  };
  // Drive and absolute are independent: "C:X.GIF" names a drive but stays relative, and
  // "\COMMAND.COM" is absolute without one.
  const Case cases[] = {
      {"full path", "C:\\WC\\GIFS\\PIC.GIF", 'C', true, {"WC", "GIFS", "PIC.GIF"}, false},
      {"lower-case drive", "d:\\x", 'D', true, {"x"}, false},
      {"slash separates too", "C:/WC/PIC.GIF", 'C', true, {"WC", "PIC.GIF"}, false},
      {"doubled separators count once", "C:\\\\X.GIF", 'C', true, {"X.GIF"}, false},
      {"drive-relative", "C:X.GIF", 'C', false, {"X.GIF"}, false},
      {"drive alone", "C:", 'C', false, {}, false},
      {"drive root", "C:\\", 'C', true, {}, true},
      {"absolute without drive", "\\COMMAND.COM", std::nullopt, true, {"COMMAND.COM"}, false},
      {"relative", "GIFS\\*.GIF", std::nullopt, false, {"GIFS", "*.GIF"}, false},
      {"directory text", "GIFS\\", std::nullopt, false, {"GIFS"}, true},
      {"dot components stay", "..\\.\\A", std::nullopt, false, {"..", ".", "A"}, false},
      {"empty", "", std::nullopt, false, {}, false},
      {"colon after a non-letter is no drive", "1:A", std::nullopt, false, {"1:A"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DosPath path = ParseDosPath(c.input);
    EXPECT_EQ(path.drive, c.drive);
    EXPECT_EQ(path.absolute, c.absolute);
    EXPECT_EQ(path.components, c.components);
    EXPECT_EQ(path.ends_with_separator, c.ends_with_separator);
  }
}

TEST(SplitAtLastSeparator, CutsWhereASearchCutsItsSpecification) {
  const struct {
    const char* text;
    const char* directory;
    const char* name;
  } cases[] = {
      {"C:\\GIFS\\PIC.GIF", "C:\\GIFS\\", "PIC.GIF"},
      {"C:/GIFS/*.GIF", "C:/GIFS/", "*.GIF"},
      {"C:PIC.GIF", "C:", "PIC.GIF"},
      {"PIC.GIF", "", "PIC.GIF"},
      {"C:\\GIFS\\", "C:\\GIFS\\", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const DirectoryAndName split = SplitAtLastSeparator(c.text);
    EXPECT_EQ(split.directory, c.directory);
    EXPECT_EQ(split.name, c.name);
  }
}

}  // namespace
}  // namespace kaplor::platform
