// The CDROM mode on pictures that others published and encoded: the shared
// corpus beside the project, or where KAPLOR_GIF_CORPUS names it. Its
// pictures are copied into a temporary board for the run and never into the
// repository; without the corpus the test skips, or fails where
// KAPLOR_REQUIRE_CORPUS=1 says it must be there (CI sets it, so the corpus
// cannot drop out of a run unseen). The golden listings were written by the
// program and checked by hand against the corpus manifest: every picture
// over 4,000 bytes whose first comment marker lies in the window is there,
// and those whose later comment (one per frame, or a second one at the end)
// lies in the window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "harness.h"

namespace kaplor::e2e {
namespace {

namespace fs = std::filesystem;

fs::path CorpusDirectory() {
  const char* named = std::getenv("KAPLOR_GIF_CORPUS");
  if (named != nullptr && *named != '\0') return named;
  return fs::path(KAPLOR_SOURCE_DIR) / ".." / "shared" / "gif-corpus";
}

bool CorpusRequired() {
  const char* required = std::getenv("KAPLOR_REQUIRE_CORPUS");
  return required != nullptr && std::string_view(required) == "1";
}

TEST(GifCorpus, DescribesThePicturesWhoseCommentStandsAtTheEnd) {
  if (!fs::is_directory(CorpusDirectory())) {
    if (CorpusRequired()) FAIL() << "no GIF corpus at " << CorpusDirectory() << ", and KAPLOR_REQUIRE_CORPUS=1";
    GTEST_SKIP() << "no GIF corpus at " << CorpusDirectory();
  }
  const struct {
    const char* set;
    const char* golden;
  } sets[] = {{"real", "golden/gif_corpus_real.txt"}, {"encoded", "golden/gif_corpus_encoded.txt"}};
  for (const auto& set : sets) {
    SCOPED_TRACE(set.set);
    TempBoard board;
    int pictures = 0;
    for (const auto& entry : fs::directory_iterator(CorpusDirectory() / set.set)) {
      board.Put("PICS/" + entry.path().filename().string(), ReadHostFile(entry.path()));
      ++pictures;
    }
    ASSERT_GT(pictures, 0);
    const RunResult run = RunKaplor(board, {"cdrom"}, {.directory = "PICS", .input = "LIST.TXT\r"});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(board.Read("PICS/LIST.TXT"), Fixture(set.golden));
  }
}

}  // namespace
}  // namespace kaplor::e2e
