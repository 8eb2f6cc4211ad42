/*
 * Checks that a path is cut behind its last backslash and that the current directory is asked for
 * only when the tail has no backslash.
 */
#include "run/file_path_split.h"

#include <gtest/gtest.h>

namespace kaplor::run {
namespace {

TEST(ReverseText, ReversesBytes) {
  EXPECT_EQ(ReverseText(""), "");
  EXPECT_EQ(ReverseText("AB\\C"), "C\\BA");
}

TEST(SplitFilePath, CutsAtTheLastBackslash) {
  const struct {
    const char* tail;
    const char* directory;
    const char* file_name;
    int current_directory_asked = 0;
  } cases[] = {
      {"C:\\WC\\GIFS\\PIC.GIF", "C:\\WC\\GIFS\\", "PIC.GIF"},
      {"C:\\X.GIF\\Y.TXT", "C:\\X.GIF\\", "Y.TXT"},
      {"C:\\WC\\", "C:\\WC\\", ""},
      {"PIC.GIF", "C:\\WC\\", "PIC.GIF", 1},
      {" C:\\A B\\PIC.GIF ", " C:\\A B\\", "PIC.GIF "},
      {"C:/WC/PIC.GIF", "C:\\WC\\", "C:/WC/PIC.GIF", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    int asked = 0;
    // Counts how often the directory is asked for. C:/WC/PIC.GIF expects one call, since forward
    // slashes don't separate here and the whole tail becomes the file name.
    const SplitPath split = SplitFilePath(c.tail, [&asked] {
      ++asked;
      return std::string("C:\\WC\\");
    });
    EXPECT_EQ(split.directory, c.directory);
    EXPECT_EQ(split.file_name, c.file_name);
    EXPECT_EQ(asked, c.current_directory_asked);
  }
}

}  // namespace
}  // namespace kaplor::run
