// Whole runs of every mode on a disk in memory: what the operator sees
// after the banner, what WCFILE is handed, and what the disk holds after.
#include "run/run_modes.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_error.h"
#include "run/run_ends.h"
#include "support/file_area_records.h"
#include "test_support/fake_host.h"
#include "test_support/picture_bytes.h"

namespace kaplor::run {
namespace {

using testing::FakeCommandProcessor;
using testing::PictureBytes;

// RunWith cuts the screen after this text, colour change included, so the expected screens begin
// with the first output that follows it.
constexpr std::string_view kBannerEnd = "KAPLOR_DRIVE_x.\n\n{15,0}";
constexpr std::string_view kClosing = "{7,0}\nThat's all, folks!\n\n";
constexpr std::string_view kProcessor = "C:\\BBS\\PROC.EXE";

// The name is padded to 14 characters in both lines. PutBoard stores SUNSET.GIF before ALPHA.GIF,
// so a listing that starts with this line also shows that the pictures were sorted by name.
const std::string kAlphaLine = "ALPHA.GIF     640x480 Alpha\r\n";
const std::string kSunsetLine = "SUNSET.GIF    640x480 Sunset over the lake\r\n";

// Area 1 holds three pictures (one without a comment), area 2 is inactive,
// area 3's directory is missing; a listing of an earlier run is left over.
void PutBoard(testing::FakeDosDisk& disk) {
  // The lower-case path of area 1 has to lead to the same directory as C:\GIFS\, and area 3 has an
  // empty path ahead of the one that does not exist.
  disk.Put("FILEAREA.DAT", test_support::FileAreaCatalogue(
                               {{"Nature", {"c:\\gifs\\"}}, {"", {"C:\\GIFS\\"}}, {"Empty", {"", "C:\\NONE\\"}}}));
  // If a run appended to this file instead of deleting it first, the listing handed on would begin
  // with "left over" and the comparison would fail.
  disk.Put("KAPLOR.2", "left over\r\n");
  disk.Put("C:\\GIFS\\SUNSET.GIF", PictureBytes("Sunset over the lake"));
  disk.Put("C:\\GIFS\\PLAIN.GIF", PictureBytes());
  disk.Put("C:\\GIFS\\ALPHA.GIF", PictureBytes("Alpha"));
}

// One call of the command processor together with the listing as it stood during that call; the
// listing is empty (nullopt) when no such file existed then.
struct Handed {
  FakeCommandProcessor::Call call;
  std::optional<std::string> listing;
  bool operator==(const Handed&) const = default;
};

struct Outcome {
  std::string screen;  // after the banner
  std::vector<Handed> handed;
};

Outcome RunWith(testing::FakeHost& fake, std::string_view tail) {
  std::vector<Handed> handed;
  testing::FakeCommandProcessor& processor = fake.processor();
  // The listing has to be read while the command runs, because the run deletes it afterwards and a
  // look at the end would find nothing.
  processor.while_running = [&] { handed.push_back({processor.calls.back(), fake.disk().Read("KAPLOR.2")}); };
  RunState state;
  RunContext context{fake.host(), *fake.host().files, state};
  // A run ends by throwing RunEnd even when all went well, so a plain return or another exception
  // is a test failure here.
  EXPECT_THROW(Run(context, tail), RunEnd);
  // Nothing but the catalogue, in slot 1, is open at the end.
  EXPECT_LE(fake.disk().LowestFreeSlot(), 2) << "a file was left open";
  const std::string& screen = fake.console().screen;
  const std::size_t banner = screen.find(kBannerEnd);
  EXPECT_NE(banner, std::string::npos) << screen;
  // Without the banner the whole screen is returned. Adding to npos would wrap round to a small
  // offset and cut the text at a meaningless place.
  return {banner == std::string::npos ? screen : screen.substr(banner + kBannerEnd.size()), handed};
}

Handed Import(std::string command, std::optional<std::string> listing) {
  return {{std::string(kProcessor), std::move(command)}, std::move(listing)};
}

TEST(RunModes, CatalogueModesDescribeAndHandOn) {
  const std::string listing = kAlphaLine + kSunsetLine;
  const std::string heading = "Proccessing Area #1: Nature\n";
  struct Case {
    const char* name;
    std::string tail;
    // One entry answers one poll, and "" stands for no key pressed. The all-areas rows need at
    // most one entry per area; the other rows have none, so a poll there would throw EndOfInput.
    std::deque<std::string> keys;
    std::string screen;
    std::vector<Handed> handed;
  };
  // Commands are compared character for character: the catalogue modes have two spaces after /E,
  // the uploaded picture has one and a closing /T. The Esc row shows that what area 1 yielded is
  // still handed on after an abort.
  const Case cases[] = {
      {"all areas, inactive and empty ones passed over",
       "all",
       {"", "", ""},
       heading + "Proccessing Area #3: Empty\n" + std::string(kClosing),
       {Import("WCFILE /D:KAPLOR.2 /A:1 /P:1,12,15,42 /E  /K /C /F", listing)}},
      {"Esc between areas",
       "ALL",
       {"", "\x1b"},
       heading + "\nAborted from keyboard!\n",
       {Import("WCFILE /D:KAPLOR.2 /A:1 /P:1,12,15,42 /E  /K /C /F", listing)}},
      {"Ctrl+C before the first area", "ALL", {"\x03"}, "\nAborted from keyboard!\n", {}},
      {"one area",
       "a=1",
       {},
       heading + std::string(kClosing),
       {Import("WCFILE /D:KAPLOR.2 /A:1 /P:1,12,15,42 /E  /K /C /F", listing)}},
      {"one area that yields nothing",
       "A=3",
       {},
       "Proccessing Area #3: Empty\n\nNothing done.  No descriptions found\n" + std::string(kClosing),
       {}},
      {"an inactive area", "A=2", {}, "This area is not active.\n", {}},
      {"an area past the last",
       "A=4",
       {},
       "Specified file area is greater than the number of file areas available.\n",
       {}},
      {"area 0", "A=0", {}, "\nNothing to do.  Terminating.\n", {}},
      {"one uploaded picture",
       "C:\\GIFS\\SUNSET.GIF",
       {},
       std::string(kClosing),
       {Import("WCFILE /D:KAPLOR.2 /A:1 /P:1,12,15,42 /E /K /C /F /T", kSunsetLine)}},
      {"an uploaded picture without a comment", "C:\\GIFS\\PLAIN.GIF", {}, std::string(kClosing), {}},
      {"an uploaded picture of no area",
       "C:\\OTHER\\SUNSET.GIF",
       {},
       "\nUnable to locate matching file area.  Terminating.\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each row keeps the files, log and open slots of one run out of the next.
    // COMSPEC names the processor that Import expects in the call.
    testing::FakeHost fake({"WCNODEID=2", "COMSPEC=" + std::string(kProcessor)});
    PutBoard(fake.disk());
    fake.console().keys = c.keys;
    const Outcome outcome = RunWith(fake, c.tail);
    EXPECT_EQ(outcome.screen, c.screen);
    EXPECT_EQ(outcome.handed, c.handed);
    // Deleted before the run when left over, after WCFILE when written, and
    // the only file the run changes.
    EXPECT_EQ(fake.disk().Read("KAPLOR.2"), std::nullopt);
    // For "a=1" this is 1 + 1 = 2 deletions; for "A=0" it is 1, so the old listing goes even when
    // there is nothing to do.
    EXPECT_EQ(fake.disk().Logged(testing::FakeDosDisk::Access::Kind::kDelete).size(), 1 + c.handed.size());
    EXPECT_EQ(fake.disk().PathsChanged(), std::vector<std::string>{"C:\\BBS\\KAPLOR.2"});
  }
}

// Each area's record is read once, at its turn; the uploaded picture's
// area is looked for record by record up to the first match.
TEST(RunModes, ReadsEachAreasRecordOnce) {
  const struct {
    const char* tail;
    // Record numbers count from 1, in the order read. The inactive area 2 still has its record
    // read, since only the record tells that it is inactive.
    std::vector<std::int64_t> records;
  } cases[] = {
      {"ALL", {1, 2, 3}},
      {"A=1", {1}},
      {"A=2", {2}},
      {"C:\\GIFS\\SUNSET.GIF", {1}},
      {"C:\\OTHER\\SUNSET.GIF", {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    testing::FakeHost fake({"WCNODEID=2", "COMSPEC=" + std::string(kProcessor)});
    PutBoard(fake.disk());
    fake.console().keys = {"", "", ""};
    RunWith(fake, c.tail);
    std::vector<std::int64_t> records;
    for (const auto& read : fake.disk().Logged(testing::FakeDosDisk::Access::Kind::kRead)) {
      // Offsets 0, 303 and 606 give records 1, 2 and 3. A second read within the same record would
      // add its number again and fail the comparison.
      if (read.path == "C:\\BBS\\FILEAREA.DAT") records.push_back(read.offset / 303 + 1);
    }
    EXPECT_EQ(records, c.records);
  }
}

// The disk holds no files at all, so the run must stop with this message at the catalogue.
TEST(RunModes, MissingCatalogueEndsTheRun) {
  testing::FakeHost fake({"WCNODEID=2"});
  const Outcome outcome = RunWith(fake, "ALL");
  EXPECT_EQ(outcome.screen, "\nUnable to locate FILEAREA.DAT.\nExecute this program from the main WC subdirectory.\n");
}

TEST(RunModes, CurrentDirectoryGoesToTheNamedFileWithoutImport) {
  testing::FakeHost fake({"WCNODEID=2", "COMSPEC=" + std::string(kProcessor)});
  fake.disk().Put("SUNSET.GIF", PictureBytes("Sunset over the lake"));
  // The closing Ctrl-Z is the old end of the text. It must be cut off before the new line is
  // added, or the line would stand behind the end mark.
  fake.disk().Put("LIST.TXT", "earlier\r\n\x1a");
  // Each character becomes an entry of its own, since PollKey hands out one key at a time; the
  // carriage return ends the input.
  for (char key : std::string("list.txt\r")) fake.console().keys.emplace_back(1, key);
  const Outcome outcome = RunWith(fake, "CDROM");
  // The prompt is 35 characters long, so the input field starts at column 36: 30 spaces paint it
  // in the new colours, then the cursor goes back to its start.
  EXPECT_EQ(outcome.screen, "\nScanning current directory.\n{7,0}\nEnter the name of the output file: {0,7}" +
                                std::string(30, ' ') + "{>36}list.txt\n{15,0}" + std::string(kClosing));
  EXPECT_EQ(outcome.handed, std::vector<Handed>{});
  EXPECT_EQ(fake.disk().Read("C:\\BBS\\LIST.TXT"), "earlier\r\n" + kSunsetLine);
}

// No keys are scripted, so a question for the output file would run into EndOfInput.
TEST(RunModes, CurrentDirectoryWithoutPicturesAsksNothing) {
  testing::FakeHost fake({"WCNODEID=2"});
  const Outcome outcome = RunWith(fake, "CDROM");
  EXPECT_EQ(outcome.screen, "\nScanning current directory.\nNo files found to process.\n" + std::string(kClosing));
}

TEST(RunModes, OnlyTheModesThatNeedTheCurrentDirectorysNameNeedItNamed) {
  const struct {
    const char* name;
    std::string tail;
    bool fails;
  } cases[] = {
      {"an uploaded picture without a directory", "SUNSET.GIF", true},
      {"the current directory", "CDROM", true},
      {"an uploaded picture with its directory", "C:\\GIFS\\SUNSET.GIF", false},
      {"all areas", "ALL", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeHost fake({"WCNODEID=2"});
    PutBoard(fake.disk());
    // The empty path is the key under which CurrentDirectory looks for a planted failure.
    fake.disk().FailOn(platform::DosOperation::kCurrentDirectory, "", platform::DosError::kPathNotFound);
    fake.console().keys = {"", "", ""};
    RunState state;
    RunContext context{fake.host(), *fake.host().files, state};
    try {
      // Called directly and not through RunWith, which would count the DosFailure expected from
      // some rows as a test failure.
      run::Run(context, c.tail);
    } catch (const RunEnd&) {
      // Reaching the ordinary end proves that the planted failure was not let through, which is
      // right only for the rows that can do without the directory's name.
      EXPECT_FALSE(c.fails);
    } catch (const platform::DosFailure& failure) {
      EXPECT_TRUE(c.fails);
      EXPECT_EQ(failure.error(), platform::DosError::kPathNotFound);
      EXPECT_EQ(failure.operation(), platform::DosOperation::kCurrentDirectory);
    }
  }
}

}  // namespace
}  // namespace kaplor::run
