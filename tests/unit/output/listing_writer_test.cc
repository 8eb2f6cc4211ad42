/*
 * Checks the listing from the layout of one description up to whole directories written to a work
 * file or to a file the user names. ProcessFiles goes through the names in order, appends the
 * lines of each picture that has a comment and returns the widest line. A plan of reads may have
 * pictures described ahead, and the later tests run the same names with and without that and
 * compare the results. Most tests use a disk and a console in memory; the last one uses real files
 * on this host.
 */
#include "output/listing_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pictures/picture_probe.h"
#include "platform/disk/dos_file_services.h"
#include "platform/disk/planned_reads.h"
#include "platform/dos/dos_error.h"
#include "platform/read_ahead/host_file_services.h"
#include "platform/system/cpu_budget.h"
#include "test_support/drive_d.h"
#include "test_support/fake_console.h"
#include "test_support/fake_dos_disk.h"
#include "test_support/fake_read_ahead.h"
#include "test_support/picture_bytes.h"

namespace kaplor::output {
namespace {

TEST(DescriptionLines, LaysOutFixedColumns) {
  const struct {
    const char* name;
    std::string file;
    std::string size;
    pictures::CommentLines lines;
    std::string expected;
    // The width counts the longest line without its CR and LF. For the first case that is 14
    // columns for the name, 8 for "640x480 " and 20 for the text, 42 in all. A name of 13
    // characters or more pushes the size to the right, as the two blanks after it stay.
    std::int16_t width;
  } cases[] = {
      {"one line",
       "SUNSET.GIF",
       "640x480",
       {"Sunset over the lake"},
       "SUNSET.GIF    640x480 Sunset over the lake\r\n",
       42},
      {"further lines behind 14 blanks",
       "SUNSET.GIF",
       "640x480",
       {"Sunset over the lake", "Scanned at 300 dpi"},
       "SUNSET.GIF    640x480 Sunset over the lake\r\n              Scanned at 300 dpi\r\n",
       42},
      {"8.3 name keeps two blanks", "ABCDEFGH.GIF", "1x1", {"A"}, "ABCDEFGH.GIF  1x1 A\r\n", 19},
      {"short name", "X.GIF", "40000x65535", {"A"}, "X.GIF         40000x65535 A\r\n", 27},
      {"long name keeps two blanks", "LONGER-NAME.GIF", "1x1", {"A"}, "LONGER-NAME.GIF  1x1 A\r\n", 22},
      {"a further line can be the widest",
       "X.GIF",
       "1x1",
       {"A", "0123456789"},
       "X.GIF         1x1 A\r\n              0123456789\r\n",
       24},
      {"no lines, nothing", "X.GIF", "1x1", {}, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // DescriptionLines only raises this value, so it has to start at 0 for each case.
    std::int16_t width = 0;
    EXPECT_EQ(DescriptionLines(c.file, c.size, c.lines, width), c.expected);
    EXPECT_EQ(width, c.width);
  }
}

TEST(DescriptionLines, NeverLowersTheWidthAlreadyReached) {
  // The line made here is 14 + 4 + 1 = 19 wide, less than the 70 already reached by earlier
  // pictures.
  std::int16_t width = 70;
  DescriptionLines("X.GIF", "1x1", {"A"}, width);
  EXPECT_EQ(width, 70);
}

std::deque<std::string> Keys(std::string_view typed) {
  std::deque<std::string> keys;
  // One string for each key press. An extended key is a string of two bytes beginning with NUL,
  // which this helper cannot make, so the case for it builds its own queue.
  for (char c : typed) keys.emplace_back(1, c);
  return keys;
}

TEST(ReadOutputName, ShowsThePromptAndTheFieldInTheirColours) {
  testing::FakeConsole console;
  console.keys = Keys("AB\r");
  EXPECT_EQ(ReadOutputName(console), "AB");
  // The prompt is 35 characters long, so the field begins at column 36. Its 30 blanks are drawn
  // first, and {>36} then takes the cursor back to the start of the field before any key is
  // echoed.
  EXPECT_EQ(console.screen, "{7,0}\nEnter the name of the output file: {0,7}" + std::string(30, ' ') + "{>36}AB\n");
}

TEST(ReadOutputName, EditsTheLine) {
  const struct {
    const char* name;
    // Enter ends the input and is not part of the name. The field holds 30 characters, and further
    // ones are dropped while Enter still works, as the case with 31 shows.
    std::deque<std::string> keys;
    std::string expected;
  } cases[] = {
      {"backspace drops the last character", Keys("AX\bB\r"), "AB"},
      {"backspace on an empty name does nothing", Keys("\b\bA\r"), "A"},
      {"blank, tab, escape and control keys ignored",
       Keys(" \t\x1b\x01"
            "A\r"),
       "A"},
      {"extended keys ignored", {std::string("\0H", 2), "A", "\r"}, "A"},
      {"127 is taken like a letter", Keys("\x7f\r"), "\x7f"},
      {"bytes above 127 ignored",
       Keys("\xe4"
            "A\r"),
       "A"},
      {"the 31st character is ignored", Keys(std::string(31, 'N') + "\r"), std::string(30, 'N')},
      {"empty name", Keys("\r"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeConsole console;
    console.keys = c.keys;
    EXPECT_EQ(ReadOutputName(console), c.expected);
  }
}

TEST(ReadOutputName, BackspaceBlanksTheCharacterOnScreen) {
  testing::FakeConsole console;
  console.keys = Keys("A\b\r");
  ReadOutputName(console);
  // Going back to the column, writing a blank and going back again removes the A. Without the
  // second move the next letter would land one column too far right.
  EXPECT_TRUE(console.screen.ends_with("{>36}A{>36} {>36}\n")) << console.screen;
}

TEST(ReadOutputName, IdlesWhileNoKeyWaits) {
  testing::FakeConsole console;
  // An empty string means that no key waits yet, and each one costs one idle turn. That differs
  // from a queue that has run out, which is the end of input.
  console.keys = {"", "", "A", "\r"};
  EXPECT_EQ(ReadOutputName(console), "A");
  EXPECT_EQ(console.idles, 2);
}

TEST(ReadOutputName, EndOfInputEndsTheRun) {
  testing::FakeConsole console;
  // No Enter follows, so the queue runs out in the middle of the name; the two letters must not be
  // taken for a finished answer.
  console.keys = Keys("AB");
  EXPECT_THROW(ReadOutputName(console), platform::EndOfInput);
}

// ProcessFiles on a disk in memory: C:\GIFS\ holds two described pictures
// and one without a comment; GONE.GIF went after the listing was made.
class ProcessFilesTest : public ::testing::Test {
 protected:
  ProcessFilesTest() {
    disk_.Put("C:\\GIFS\\ALPHA.GIF", testing::PictureBytes("Alpha"));
    disk_.Put("C:\\GIFS\\PLAIN.GIF", testing::PictureBytes());
    disk_.Put("C:\\GIFS\\SUNSET.GIF", testing::PictureBytes("Sunset over the lake"));
  }

  std::int16_t Process(ListingWriter& writer) { return writer.ProcessFiles("C:\\GIFS\\", names_); }

  // GONE.GIF is listed but never put on the disk. It and PLAIN.GIF add no line, and neither stops
  // the pictures after it.
  const pictures::FileList names_ = {"ALPHA.GIF", "GONE.GIF", "PLAIN.GIF", "SUNSET.GIF"};
  // The second line is the wider one, 14 + 8 + 20 = 42, which is the width the tests below expect
  // from Process.
  const std::string lines_ = "ALPHA.GIF     640x480 Alpha\r\nSUNSET.GIF    640x480 Sunset over the lake\r\n";
  testing::FakeConsole console_;
  testing::FakeDosDisk disk_;
  // Built from disk_, so it must be declared after it: members are initialised in the order of
  // their declaration.
  testing::FakeReadAhead plan_{disk_};
};

TEST_F(ProcessFilesTest, AppendsAtTheTextEndOfTheWorkFile) {
  // The Ctrl-Z is followed by 128 bytes and so lies just outside the last 128, where the end of
  // the text is looked for. It therefore stays, and the listing goes behind the whole file.
  const std::string tail_of_129 = "\x1a" + std::string(128, 'A');
  const struct {
    const char* name;
    std::optional<std::string> before;
    std::string after;
  } cases[] = {
      {"no work file: created", std::nullopt, lines_},
      {"no Ctrl-Z: at the end", "OLD\r\n", "OLD\r\n" + lines_},
      {"Ctrl-Z padding replaced", "OLD\r\n\x1a\x1a\x1a", "OLD\r\n" + lines_},
      {"the first Ctrl-Z ends the text",
       "OLD\r\n\x1a"
       "B\x1a",
       "OLD\r\n" + lines_},
      {"a Ctrl-Z before the last 128 bytes is text", tail_of_129, tail_of_129 + lines_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A disk for each case, as the work file must begin with exactly the content the case gives,
    // or not exist at all.
    testing::FakeDosDisk disk;
    disk.Put("C:\\GIFS\\ALPHA.GIF", testing::PictureBytes("Alpha"));
    disk.Put("C:\\GIFS\\SUNSET.GIF", testing::PictureBytes("Sunset over the lake"));
    if (c.before) disk.Put("KAPLOR.2", *c.before);
    platform::InTurnReads plan(disk);
    ListingWriter writer(console_, disk, plan, ListingTarget::kWorkFile, "KAPLOR.2");
    EXPECT_EQ(writer.ProcessFiles("C:\\GIFS\\", names_), 42);
    // The writer was given a bare name, which lands in the current directory of the disk, C:\BBS.
    EXPECT_EQ(disk.Read("C:\\BBS\\KAPLOR.2"), c.after);
    // Slot 1 is free again only if both the pictures and the work file have been closed.
    EXPECT_EQ(disk.LowestFreeSlot(), 1);
    EXPECT_EQ(plan.Plan(), nullptr);
  }
}

TEST_F(ProcessFilesTest, FullDiskKeepsWholePictures) {
  const std::string alpha = "ALPHA.GIF     640x480 Alpha\r\n";
  const struct {
    const char* name;
    // ALPHA's line has 27 characters plus CR and LF, 29 bytes. With 28 it does not fit, and the
    // work file stays behind empty. With 39 it fits, and the 10 bytes left over must not keep a
    // torn piece of SUNSET's line.
    std::size_t space;
    std::string kept;
  } cases[] = {
      {"full at the first picture", alpha.size() - 1, ""},
      {"full within the second picture", alpha.size() + 10, alpha},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeDosDisk disk;
    disk.Put("C:\\GIFS\\ALPHA.GIF", testing::PictureBytes("Alpha"));
    disk.Put("C:\\GIFS\\SUNSET.GIF", testing::PictureBytes("Sunset over the lake"));
    disk.LimitSpace(c.space);
    platform::InTurnReads plan(disk);
    ListingWriter writer(console_, disk, plan, ListingTarget::kWorkFile, "KAPLOR.2");
    try {
      writer.ProcessFiles("C:\\GIFS\\", names_);
      // ProcessFiles has to throw on a full disk; returning normally would hide that the listing
      // is incomplete.
      ADD_FAILURE() << "the full disk went unnoticed";
    } catch (const platform::DosFailure& failure) {
      EXPECT_EQ(failure.error(), platform::DosError::kDiskFull);
    }
    EXPECT_EQ(disk.Read("KAPLOR.2"), c.kept);
    EXPECT_EQ(plan.Plan(), nullptr) << "the plan outlived the failure";
  }
}

// Each picture's header and window are read once, by whichever reader
// describes it, and nothing but the work file is written to; GONE.GIF,
// gone since the listing, is looked for and no more.
TEST_F(ProcessFilesTest, ReadsEachPictureOnceAndWritesOnlyTheWorkFile) {
  using Access = testing::FakeDosDisk::Access;
  using Kind = Access::Kind;
  const std::vector<std::string> pictures = {"C:\\GIFS\\ALPHA.GIF", "C:\\GIFS\\PLAIN.GIF", "C:\\GIFS\\SUNSET.GIF"};
  // Builds the expected log for either kind of read: for each picture first the header, then the
  // window near the end. The window's position is counted back from the file length of 5000.
  const auto reads = [&pictures](Kind kind) {
    std::vector<Access> expected;
    for (const std::string& path : pictures) {
      expected.push_back({kind, path, pictures::kHeaderOffset, static_cast<std::int64_t>(pictures::kHeaderSize)});
      expected.push_back(
          {kind, path, 5000 - pictures::kTailWindowFromEnd, static_cast<std::int64_t>(pictures::kTailWindowSize)});
    }
    return expected;
  };
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "described ahead" : "described in turn");
    // Both rounds share the disk, so the log of the first must not count in the second. The work
    // file is emptied for the same reason, since the writer would append to the old listing.
    disk_.ClearLog();
    disk_.Put("KAPLOR.2", "");
    plan_.WorkAhead(ahead);
    ListingWriter writer(console_, disk_, plan_, ListingTarget::kWorkFile, "KAPLOR.2");
    EXPECT_EQ(Process(writer), 42);
    // The reads are the same in both rounds and only change their kind: what was read ahead is not
    // read again in its turn.
    EXPECT_EQ(disk_.Logged(Kind::kRead), ahead ? std::vector<Access>{} : reads(Kind::kRead));
    EXPECT_EQ(disk_.Logged(Kind::kReadAhead), ahead ? reads(Kind::kReadAhead) : std::vector<Access>{});
    // Pictures described ahead are not opened by the writer at all, so this list stays empty for
    // them.
    std::vector<Access> opened;
    if (!ahead) {
      for (const std::string& path : pictures) opened.push_back({Kind::kOpenRead, path});
    }
    EXPECT_EQ(disk_.Logged(Kind::kOpenRead), opened);
    // Opened, written once and closed for each described picture.
    const std::vector<Access> appended(2, {Kind::kOpenAppend, "C:\\BBS\\KAPLOR.2"});
    EXPECT_EQ(disk_.Logged(Kind::kOpenAppend), appended);
    const std::int64_t alpha = std::ssize(std::string("ALPHA.GIF     640x480 Alpha\r\n"));
    // One write for each picture, however many lines it has: 29 bytes for ALPHA and the remaining
    // 44 for SUNSET. The log shows offset 0 for both, although the second goes behind the first.
    const std::vector<Access> written = {{Kind::kWrite, "C:\\BBS\\KAPLOR.2", 0, alpha},
                                         {Kind::kWrite, "C:\\BBS\\KAPLOR.2", 0, std::ssize(lines_) - alpha}};
    EXPECT_EQ(disk_.Logged(Kind::kWrite), written);
    EXPECT_EQ(disk_.PathsChanged(), std::vector<std::string>{"C:\\BBS\\KAPLOR.2"});
    EXPECT_EQ(disk_.Read("KAPLOR.2"), lines_);
  }
}

std::size_t Prompts(const std::string& screen) {
  std::size_t count = 0;
  // Each search starts one character after the last match, or it would find the same prompt for
  // ever.
  for (std::size_t at = screen.find("Enter the name"); at != std::string::npos;
       at = screen.find("Enter the name", at + 1))
    ++count;
  return count;
}

TEST_F(ProcessFilesTest, AsksForTheOutputNameUntilItOpens) {
  const struct {
    const char* name;
    std::string typed;
    std::size_t prompts;
  } cases[] = {
      {"opens at once", "OUT.TXT\r", 1},
      {"an empty name", "\rOUT.TXT\r", 2},
      {"a file that cannot be opened", "BAD.TXT\rOUT.TXT\r", 2},
      {"a read-only file", "RO.TXT\rOUT.TXT\r", 2},
      {"a missing directory", "NOWHERE\\X.TXT\rBAD.TXT\rOUT.TXT\r", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeConsole console;
    console.keys = Keys(c.typed);
    disk_.FailOn(platform::DosOperation::kOpenAppend, "BAD.TXT", platform::DosError::kPathFileAccessError);
    disk_.Put("RO.TXT", "", testing::FakeDosDisk::Attribute::kReadOnly);
    // Put back to empty for each case, because the disk is shared and the listing of the previous
    // case would still be there.
    disk_.Put("OUT.TXT", "");
    ListingWriter writer(console, disk_, plan_, ListingTarget::kPromptedFile);
    EXPECT_EQ(Process(writer), 42);
    // Asked at the first described picture only, and again only while the
    // name cannot be opened.
    EXPECT_EQ(Prompts(console.screen), c.prompts) << console.screen;
    // All typed keys must be used up: a key left over would mean that the writer stopped asking
    // too early.
    EXPECT_TRUE(console.keys.empty());
    EXPECT_EQ(disk_.Read("OUT.TXT"), lines_);
    // A failed open must not leave an empty file under the refused name.
    EXPECT_EQ(disk_.Read("BAD.TXT"), std::nullopt);
    EXPECT_EQ(disk_.Read("RO.TXT"), "");
  }
}

// Pictures described by the reader ahead give the listing, the width and
// the failures that describing them in their turn gives: short files,
// no comment, a comment cut off by the window, lines of every width, names
// of 13 characters and more, boilerplate, a picture gone, a failing read.
TEST(DescribedAhead, GiveWhatDescribingInTurnGives) {
  // The length 4 is needed because the literal begins with NUL. The bytes 21 FE open a GIF
  // comment, whose first block claims 5 bytes.
  const std::string cut = std::string("\x00\x21\xFE\x05", 4) + "Cut";
  std::string cut_off = testing::PictureBytes();
  // Written over the bytes just before the last one, so the file keeps its length. After the
  // length byte only "Cut" and that last byte remain, 4 of the 5 claimed.
  cut_off.replace(cut_off.size() - 1 - cut.size(), cut.size(), cut);
  const std::vector<std::pair<std::string, std::string>> pictures = {
      {"ALPHA.GIF", testing::PictureBytes("Alpha")},
      {"SHORT.GIF", testing::PictureBytes("Short").substr(1000)},
      {"JUST.GIF", testing::PictureBytes("Just over").substr(999)},
      {"PLAIN.GIF", testing::PictureBytes()},
      {"CUT.GIF", cut_off},
      {"TWELVE12.GIF", testing::PictureBytes("Two\rlines\r\n here ")},
      {"THIRTEEN1.GIFF", testing::PictureBytes("Long name")},
      {"RIGHTS.GIF", testing::PictureBytes("Copyright 1993 nobody\rKept")},
      {"WIDE.GIF", testing::PictureBytes(std::string(200, 'w'))},
  };
  pictures::FileList names;
  for (const auto& [name, bytes] : pictures) names.push_back(name);
  // Placed third, between SHORT.GIF and JUST.GIF, so that pictures follow the missing one. It is
  // not in the table and therefore never reaches the disk.
  names.insert(names.begin() + 2, "GONE.GIF");
  struct Outcome {
    std::int16_t width = 0;
    // Empty if no work file was made, which is not the same as a file without content.
    std::optional<std::string> listing;
    std::string failure;
  };
  const auto run = [&](bool ahead, const char* failing) {
    testing::FakeDosDisk disk;
    for (const auto& [name, bytes] : pictures) disk.Put("C:\\GIFS\\" + name, bytes);
    if (failing != nullptr) disk.FailOn(platform::DosOperation::kRead, failing, platform::DosError::kDeviceIoError);
    testing::FakeReadAhead plan(disk);
    plan.WorkAhead(ahead);
    testing::FakeConsole console;
    ListingWriter writer(console, disk, plan, ListingTarget::kWorkFile, "KAPLOR.2");
    Outcome outcome;
    try {
      outcome.width = writer.ProcessFiles("C:\\GIFS\\", names);
    } catch (const platform::DosFailure& failure) {
      outcome.failure = failure.what();
    }
    // Read after a failure as well, so that the lines written before it are compared too; the
    // width then stays 0 in both runs.
    outcome.listing = disk.Read("KAPLOR.2");
    return outcome;
  };
  // The cast gives both elements one type; a bare nullptr beside a string literal would leave the
  // type of the list undeducible.
  for (const char* failing : {static_cast<const char*>(nullptr), "C:\\GIFS\\TWELVE12.GIF"}) {
    SCOPED_TRACE(failing == nullptr ? "no failure" : failing);
    const Outcome in_turn = run(false, failing);
    const Outcome ahead = run(true, failing);
    EXPECT_EQ(ahead.width, in_turn.width);
    EXPECT_EQ(ahead.listing, in_turn.listing);
    EXPECT_EQ(ahead.failure, in_turn.failure);
    // Without this the comparisons would also hold if the planned read error had struck neither
    // run.
    EXPECT_EQ(in_turn.failure.empty(), failing == nullptr);
  }
  // The 200 letters of WIDE.GIF set the width: 14 for the name, 8 for the size with its blank,
  // then the text.
  EXPECT_EQ(run(true, nullptr).width, 14 + 8 + 200);
}

// This host's plan's reader, with what a reader ahead worked on either
// handed on and counted, or hidden, so that every picture goes the plain
// path: opened in its turn and described there.
class SeenAhead final : public platform::PlannedReads {
 public:
  SeenAhead(platform::PlannedReads& plan, bool plain) : plan_(plan), plain_(plain) {}
  std::size_t worked() const { return worked_; }

  void BeginPlan(platform::ReadPlan plan) override { plan_.BeginPlan(std::move(plan)); }
  void EndPlan() override { plan_.EndPlan(); }
  void EndPlanQuietly() noexcept override { plan_.EndPlanQuietly(); }
  platform::OpenOutcome OpenPlanned(int slot, std::size_t position) override {
    return plan_.OpenPlanned(slot, position);
  }
  void ForgetReadAhead() override { plan_.ForgetReadAhead(); }
  std::optional<std::string> TakeWorked(std::size_t position) override {
    if (plain_) {
      // The position is still checked, as the plain path's open checks it.
      static_cast<void>(plan_.TakeWorked(position));
      return std::nullopt;
    }
    std::optional<std::string> worked = plan_.TakeWorked(position);
    // Counts only results that were really there; an empty one sends the caller to the plain path.
    if (worked) ++worked_;
    return worked;
  }

 private:
  // Not owned: the plan wrapped here must outlive this object.
  platform::PlannedReads& plan_;
  bool plain_;
  std::size_t worked_ = 0;
};

using DescribedAheadOnThisHost = test_support::DriveCTest;

// This host's reader ahead describes each picture as the plain path does:
// the same listing and width, byte for byte, over pictures with and without
// comments, short ones and names that are no pictures; and where the
// process may use more than one core it is what describes them (with no
// reading ahead at all, nothing here would compare anything).
TEST_F(DescribedAheadOnThisHost, GivesTheListingThePlainPathGives) {
  pictures::FileList names;
  const std::vector<std::string> comments = {
      "", "Alpha", "Two\rlines\r\n here ", "Copyright 1993 nobody\rKept", std::string(200, 'w'), "Short"};
  std::filesystem::create_directory(dir_.path() / "GIFS");
  for (std::size_t i = 0; i < 300; ++i) {
    names.push_back("P" + std::to_string(1000 + i) + ".GIF");
    std::string bytes = testing::PictureBytes(comments[i % comments.size()]);
    if (i % 7 == 3) bytes = bytes.substr(1000 + i);  // shorter than the window
    // Has to come after the shortening. Number 199 meets both conditions, and cutting 1199 bytes
    // off this 13-byte text would throw.
    if (i % 50 == 49) bytes = "not a picture";
    dir_.Write("GIFS/" + names.back(), bytes);
  }
  struct Outcome {
    std::int16_t width = 0;
    std::string listing;
    std::size_t worked = 0;
  };
  const auto run = [&](bool plain) {
    SeenAhead plan(*host_.plan, plain);
    testing::FakeConsole console;
    ListingWriter writer(console, *host_.files, plan, ListingTarget::kWorkFile, "C:\\KAPLOR.2");
    Outcome outcome;
    outcome.width = writer.ProcessFiles("C:\\GIFS\\", names);
    outcome.listing = dir_.Read("KAPLOR.2");
    outcome.worked = plan.worked();
    // The writer appends, so a file left by the first run would put both listings into the second
    // result.
    std::filesystem::remove(dir_.path() / "KAPLOR.2");
    return outcome;
  };
  const Outcome plain = run(true);
  const Outcome ahead = run(false);
  EXPECT_EQ(ahead.width, plain.width);
  EXPECT_EQ(ahead.listing, plain.listing);
  EXPECT_EQ(plain.width, 14 + 8 + 200);
  // Two empty listings would be equal as well, so equality alone proves nothing.
  EXPECT_FALSE(plain.listing.empty());
  // Skips only the count below; listing and width have been compared by now, on one core too.
  if (platform::UsableCores() < 2) GTEST_SKIP() << "one core to run on: nothing is read ahead, by design";
  // All 300 names count, also the short files and those that are no pictures.
  EXPECT_EQ(ahead.worked, names.size()) << "every name is read and described ahead where there are threads for it";
}

}  // namespace
}  // namespace kaplor::output
