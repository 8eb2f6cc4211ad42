// The modes that work through the board's FILEAREA.DAT, from the outside:
// every area (ALL), one area by number (A=) and one uploaded picture, each
// handing its listing to a stand-in command processor that records its run.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "harness.h"

namespace kaplor::e2e {
namespace {

// Expected as the whole output after the banner, so neither an area heading nor the closing lines
// may come with it.
constexpr std::string_view kNoCatalogue =
    "\nUnable to locate FILEAREA.DAT.\nExecute this program from the main WC subdirectory.\n";

// Directories of the board as the catalogue names them.
constexpr const char* kLand = "C:\\WC\\GIFS\\LAND\\";
constexpr const char* kMore = "C:\\WC\\GIFS\\MORE\\";
constexpr const char* kSun = "C:\\WC\\GIFS\\SUN\\";

// The description lines of one fixture picture, taken from the golden
// listing of all of them.
std::string Described(std::string_view name) {
  // A line that begins without a blank opens a picture's entry and decides `inside`; a line that
  // begins with one continues the entry and leaves `inside` as it was. For HARBOR.GIF the copy
  // starts at its own line, takes the indented lines below and stops at the next name.
  std::istringstream lines(Fixture("golden/all_fixtures.txt"));
  std::string described;
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    // The blank added to the name makes the match whole: SUN alone would not pick up SUNSET.GIF.
    if (!line.starts_with(' ')) inside = line.starts_with(std::string(name) + ' ');
    if (inside) described += line + '\n';
  }
  // An unknown name fails the test here, since an empty string could otherwise agree with a
  // listing that is wrongly empty.
  if (described.empty()) ADD_FAILURE() << "no golden description of " << name;
  return described;
}

// The board's pictures: LAND holds the widest description line (51
// characters, HARBOR.GIF's second line), MORE narrower ones (46 at most),
// SUN one picture (40); each also holds pictures without a description.
void PutPictures(const TempBoard& board) {
  // These widths come back as the last number of /P: in the expected commands: 51 where HARBOR.GIF
  // is listed, 46 for MISTY.GIF, 40 for SUNSET.GIF alone. SMALL.GIF, NOTGIF.GIF and BEFORE.GIF add
  // no lines to a listing.
  board.PutFixture("WC/GIFS/LAND/HARBOR.GIF", "HARBOR.GIF");
  // Lower case on the host's disk, yet the listing is expected to name it LAKE.GIF.
  board.PutFixture("WC/GIFS/LAND/lake.gif", "lake.gif");
  board.PutFixture("WC/GIFS/LAND/SMALL.GIF", "SMALL.GIF");
  board.PutFixture("WC/GIFS/MORE/MISTY.GIF", "MISTY.GIF");
  board.PutFixture("WC/GIFS/MORE/NOTGIF.GIF", "NOTGIF.GIF");
  board.PutFixture("WC/GIFS/MORE/SUNSET.GIF", "SUNSET.GIF");
  board.PutFixture("WC/GIFS/SUN/SUNSET.GIF", "SUNSET.GIF");
  board.PutFixture("WC/GIFS/SUN/BEFORE.GIF", "BEFORE.GIF");
}

// A run from the board's main directory C:\WC with the stand-in command
// processor C:\BIN\WCPROC.
RunOptions FromMainDirectory(const TempBoard& board, std::optional<std::string> input = std::nullopt,
                             const StandInBehaviour& behaviour = {}) {
  // Unset input and empty input are different cases: EndsBeforeAnyArea passes "" for input that
  // ends at the first key poll, while the tests of one area and of a single file leave it unset.
  return {.directory = "WC",
          .comspec = board.PutStandInComspec("BIN/WCPROC", behaviour).string(),
          .input = std::move(input)};
}

// The command processor gets two arguments, the switch and the whole command as one string; a
// command split at its blanks would fail the comparison.
std::vector<std::string> Invocation(std::string command) { return {"/C", std::move(command)}; }

// Compares the directories themselves, not their spelling, so another path to the same place
// passes. With the error code a directory that cannot be examined gives false, and so a failed
// expectation, instead of an exception that would end the test.
void ExpectRunFromMainDirectory(const TempBoard& board, const CommandProcessorRun& run) {
  std::error_code ignored;
  EXPECT_TRUE(std::filesystem::equivalent(run.directory, board.PathOf("WC"), ignored)) << run.directory;
}

TEST(AllAreas, DescribesEachActiveAreaAndHandsItOnAlone) {
  TempBoard board;
  PutPictures(board);
  // Six areas give five headings and three imports. Area 2 is inactive through its name length of
  // 0 and is passed over in silence; area 3 has a heading but no directory to search. In area 5
  // the length 0 of the first path hides LAND, the second path is empty, and SUN in the third slot
  // is still searched. The length 40 in area 3 exceeds the 30 characters of its name, and the
  // heading must still end after "board".
  const std::string catalogue = FileAreaCatalogue({
      {.name = "Landscapes", .paths = {kLand, kMore}},
      {.name = "Hidden", .paths = {kMore}, .name_length = 0},
      {.name = "Missing directory of the board", .paths = {"C:\\WC\\NOSUCH\\"}, .name_length = 40},
      {.name = "Lower case", .paths = {"c:\\wc\\gifs\\more\\"}},
      {.name = "Third slot", .paths = {kLand, "", kSun}, .path_lengths = {0}},
      {.name = "No backslash", .paths = {"C:\\WC\\GIFS\\LAND"}},
  });
  board.Put("WC/FILEAREA.DAT", catalogue);
  // Stands for the listing of an earlier run: its line must not turn up in the first import's
  // listing, and the file must be gone at the end.
  board.Put("WC/KAPLOR.TMP", "STALE LINE\r\n");
  // Found by the search that the path without its backslash makes, but no
  // picture of it: the path names C:\WC\GIFS\LANDLANDX.GIF.
  board.PutFixture("WC/GIFS/LANDX.GIF", "SUNSET.GIF");
  // One key poll per area, so a byte for each of the six.
  RunResult run = RunKaplor(board, {"all"}, FromMainDirectory(board, "xxxxxx"));
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.errors, "");
  std::optional<std::string> rest = AfterBanner(run.output);
  if (rest) {
    EXPECT_EQ(*rest,
              "Proccessing Area #1: Landscapes\n"
              "Proccessing Area #3: Missing directory of the board\n"
              "Proccessing Area #4: Lower case\n"
              "Proccessing Area #5: Third slot\n"
              "Proccessing Area #6: No backslash\n" +
                  std::string(kClosingLines));
  }
  const std::vector<CommandProcessorRun> runs = board.CommandProcessorRuns();
  // Fatal on a mismatch, because the lines below index runs[0] to runs[2].
  ASSERT_EQ(runs.size(), 3u);
  // The last number of /P: is found afresh for each area: 51, then 46, then 40. A maximum carried
  // over from area 1 would give 51 in all three commands.
  EXPECT_EQ(runs[0].args, Invocation("WCFILE /D:KAPLOR.TMP /A:1 /P:1,12,15,51 /E  /K /C /F"));
  EXPECT_EQ(runs[0].listing, Fixture("golden/all_fixtures.txt"));
  EXPECT_EQ(runs[1].args, Invocation("WCFILE /D:KAPLOR.TMP /A:4 /P:1,12,15,46 /E  /K /C /F"));
  // The lower-case path of area 4 has to reach the directory MORE. NOTGIF.GIF lies there too and
  // leaves no lines.
  EXPECT_EQ(runs[1].listing, Described("MISTY.GIF") + Described("SUNSET.GIF"));
  EXPECT_EQ(runs[2].args, Invocation("WCFILE /D:KAPLOR.TMP /A:5 /P:1,12,15,40 /E  /K /C /F"));
  EXPECT_EQ(runs[2].listing, Fixture("golden/sunset.txt"));
  for (const CommandProcessorRun& each : runs) ExpectRunFromMainDirectory(board, each);
  // Neither the stale listing nor one of this run's own stays behind.
  EXPECT_EQ(board.List("WC"), (std::vector<std::string>{"FILEAREA.DAT", "GIFS"}));
  EXPECT_EQ(board.List("WC/GIFS"), (std::vector<std::string>{"LAND", "LANDX.GIF", "MORE", "SUN"}));
  EXPECT_EQ(board.Read("WC/FILEAREA.DAT"), catalogue);
}

// The start of a command processor that keeps each run's command and
// listing in `kept` (args.N, listing.N), N its run's number, in $n.
std::string RecordingImport(const std::string& kept) {
  // The script sees /C as $1 and the command as $2. A missing count file reads as 0, so the first
  // run is number 1. The closing quote stands before .$n, or the shell would not expand the
  // number, and `kept` itself must hold no single quote. KAPLOR.TMP is a relative name, so the
  // copy works only if the import runs in the listing's directory; it has to be made now, as the
  // listing is deleted after the import.
  return "n=$(cat '" + kept + "/count' 2>/dev/null || echo 0); n=$((n + 1))\n" + "echo $n > '" + kept + "/count'\n" +
         "echo \"$2\" > '" + kept + "/args'.$n\n" + "cp KAPLOR.TMP '" + kept + "/listing'.$n\n";
}

// Someone else changes the board between two areas (here the import of the
// first one does): every later area sees the board as it is then, as a run
// that looked at every directory afresh would.
TEST(AllAreas, SeesTheBoardAsItIsAtEachArea) {
  TempBoard board;
  PutPictures(board);
  board.Put("WC/FILEAREA.DAT", FileAreaCatalogue({
                                   {.name = "Land", .paths = {kLand}},
                                   {.name = "More", .paths = {kMore}},
                                   {.name = "Sun", .paths = {kSun}},
                                   {.name = "Land again", .paths = {kLand}},
                               }));
  // The records lie apart from C:\WC, so the list of that directory at the end shows just what the
  // run left there.
  const std::string kept = board.Private().string();
  // Run from C:\WC: keeps each listing and command, and on its first run
  // renames MORE away and makes it again in another spelling with one
  // picture, removes SUN, and adds a picture to LAND.
  const std::string script = RecordingImport(kept) +
                             "if [ $n = 1 ]; then\n"
                             "  mv GIFS/MORE GIFS/OLD && mkdir GIFS/more && cp GIFS/OLD/MISTY.GIF GIFS/more/misty.gif\n"
                             "  rm -r GIFS/SUN\n"
                             "  cp GIFS/OLD/SUNSET.GIF GIFS/LAND/sunset.gif\n"
                             "fi\n";
  // Four bytes for the key polls of four areas; area 3 uses one too, though it finds nothing to
  // import.
  RunOptions options{.directory = "WC", .comspec = board.PutScript("BIN/WCPROC", script).string(), .input = "xxxx"};
  RunResult run = RunKaplor(board, {"all"}, options);
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.errors, "");
  const auto kept_file = [&](const std::string& name) { return ReadHostFile(board.Private() / name); };
  // Three imports for four areas: SUN is gone when area 3 has its turn, so the third import
  // belongs to area 4 and its command says /A:4. The script's echo ends what it writes with a
  // newline, hence the \n in the expected texts.
  ASSERT_EQ(kept_file("count"), "3\n");
  EXPECT_EQ(kept_file("args.1"), "WCFILE /D:KAPLOR.TMP /A:1 /P:1,12,15,51 /E  /K /C /F\n");
  EXPECT_EQ(kept_file("listing.1"), Described("HARBOR.GIF") + Described("LAKE.GIF"));
  EXPECT_EQ(kept_file("args.2"), "WCFILE /D:KAPLOR.TMP /A:2 /P:1,12,15,46 /E  /K /C /F\n");
  // The directory is now spelled more and the picture misty.gif, while the catalogue still says
  // MORE. SUNSET.GIF went with the old directory to OLD, so a search remembered from the start
  // would list one picture too many.
  EXPECT_EQ(kept_file("listing.2"), Described("MISTY.GIF"));
  EXPECT_EQ(kept_file("args.3"), "WCFILE /D:KAPLOR.TMP /A:4 /P:1,12,15,51 /E  /K /C /F\n");
  // LAND's second listing has one entry more than its first, the picture added by the first
  // import. Its 40 characters leave the width at 51.
  EXPECT_EQ(kept_file("listing.3"), Described("HARBOR.GIF") + Described("LAKE.GIF") + Described("SUNSET.GIF"));
  EXPECT_EQ(board.List("WC"), (std::vector<std::string>{"FILEAREA.DAT", "GIFS"}));
}

// FILEAREA.DAT rewritten in place between two areas (here by the first
// import): each area's record is read at its turn, so the later areas are
// the new ones, while the number of areas stays as counted at the start.
TEST(AllAreas, ReadsEachAreasRecordAtItsTurn) {
  TempBoard board;
  PutPictures(board);
  board.Put("WC/FILEAREA.DAT", FileAreaCatalogue({
                                   {.name = "Land", .paths = {kLand}},
                                   {.name = "More", .paths = {kMore}},
                                   {.name = "Sun", .paths = {kSun}},
                               }));
  // Takes the catalogue's place after area 1. Record 2 changes from MORE to SUN, record 3 has no
  // name and counts as inactive, and record 4 lies beyond the three areas counted at the start, so
  // its turn must not come.
  board.Put("NEW.DAT", FileAreaCatalogue({
                           {.name = "Land", .paths = {kLand}},
                           {.name = "Sun now", .paths = {kSun}},
                           {.name = "", .paths = {kMore}},
                           {.name = "Added", .paths = {kMore}},
                       }));
  const std::string kept = board.Private().string();
  // cp writes over the contents of the existing FILEAREA.DAT rather than putting another file
  // under its name. The path ../NEW.DAT counts from C:\WC, where the import runs.
  const std::string script = RecordingImport(kept) + "if [ $n = 1 ]; then cp ../NEW.DAT FILEAREA.DAT; fi\n";
  RunOptions options{.directory = "WC", .comspec = board.PutScript("BIN/WCPROC", script).string(), .input = "xxxx"};
  RunResult run = RunKaplor(board, {"all"}, options);
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.errors, "");
  // The two headings and the closing lines must follow each other directly: a heading for area 3
  // or for "Added" would break the match.
  EXPECT_NE(run.output.find("Proccessing Area #1: Land\nProccessing Area #2: Sun now\n" + std::string(kClosingLines)),
            std::string::npos)
      << run.output;
  const auto kept_file = [&](const std::string& name) { return ReadHostFile(board.Private() / name); };
  ASSERT_EQ(kept_file("count"), "2\n");
  // Width 40 under number 2 shows that the new record was used; the old one named MORE and would
  // give 46.
  EXPECT_EQ(kept_file("args.2"), "WCFILE /D:KAPLOR.TMP /A:2 /P:1,12,15,40 /E  /K /C /F\n");
  EXPECT_EQ(kept_file("listing.2"), Described("SUNSET.GIF"));
}

TEST(AllAreas, EndsBeforeAnyArea) {
  // A whole record whose area would get a heading and an import if its turn came; the cases cut it
  // short or withhold the input.
  const std::string one_area = FileAreaRecord({.name = "Sunsets", .paths = {kSun}});
  struct Case {
    const char* name;
    std::string catalogue;
    std::string input;
    std::string rest;
  };
  // Two different ends: with no area to count the run still prints its closing lines, but when the
  // input ends it stops without them. The status is 0 both times, since main answers EndOfInput
  // with 0 as long as no import has failed.
  const Case cases[] = {
      {"an empty catalogue", "", "xxxx", std::string(kClosingLines)},
      {"a part-record of 151 bytes only", one_area.substr(0, 151), "xxxx", std::string(kClosingLines)},
      // The end of redirected input at the first key poll ends the run.
      {"no byte of input", one_area, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    PutPictures(board);
    board.Put("WC/FILEAREA.DAT", c.catalogue);
    RunResult run = RunKaplor(board, {"ALL"}, FromMainDirectory(board, c.input));
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      EXPECT_EQ(*rest, c.rest);
    }
    EXPECT_TRUE(board.CommandProcessorRuns().empty());
    EXPECT_EQ(board.List("WC"), (std::vector<std::string>{"FILEAREA.DAT", "GIFS"}));
    EXPECT_EQ(board.Read("WC/FILEAREA.DAT"), c.catalogue);
  }
}

// A part-record of 152 bytes or more counts as an area, the missing bytes
// read as zeros; one of 151 bytes does not count.
TEST(AllAreas, TruncatedCatalogue) {
  // Both whole areas name a directory that does not exist, so an import can come only from the
  // part-record behind them.
  const std::string whole =
      FileAreaCatalogue({{.name = "One", .paths = {"C:\\WC\\NONE\\"}}, {.name = "Two", .paths = {"C:\\WC\\NONE\\"}}});
  const std::string tail = FileAreaRecord({.name = "Tail", .paths = {kSun}});
  struct Case {
    std::size_t tail_bytes;
    std::string last_heading;
    std::size_t imports;
  };
  // 151 and 152 lie on either side of the limit. At 152 bytes the heading still says Tail and the
  // listing is SUN's, so the name and the first path must both lie within that part.
  const Case cases[] = {{151, "", 0}, {152, "Proccessing Area #3: Tail\n", 1}, {302, "Proccessing Area #3: Tail\n", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tail_bytes) + " bytes of the last record");
    TempBoard board;
    PutPictures(board);
    const std::string catalogue = whole + tail.substr(0, c.tail_bytes);
    board.Put("WC/FILEAREA.DAT", catalogue);
    // One byte of input for each of the three areas that the longer cases count.
    RunResult run = RunKaplor(board, {"ALL"}, FromMainDirectory(board, "xxx"));
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      EXPECT_EQ(*rest,
                "Proccessing Area #1: One\nProccessing Area #2: Two\n" + c.last_heading + std::string(kClosingLines));
    }
    const std::vector<CommandProcessorRun> runs = board.CommandProcessorRuns();
    ASSERT_EQ(runs.size(), c.imports);
    if (!runs.empty()) {
      EXPECT_EQ(runs[0].args, Invocation("WCFILE /D:KAPLOR.TMP /A:3 /P:1,12,15,40 /E  /K /C /F"));
      EXPECT_EQ(runs[0].listing, Fixture("golden/sunset.txt"));
    }
    EXPECT_EQ(board.Read("WC/FILEAREA.DAT"), catalogue);
  }
}

TEST(CatalogueModes, WithoutFileAreaDatEndAtOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool directory_so_named;
  };
  // The pictures are in place and the arguments name real work, so it is the catalogue that stops
  // these runs. The status stays 0, as the message is an ordinary end and not an error report.
  const Case cases[] = {
      {"ALL", {"ALL"}, false},
      {"A=", {"A=1"}, false},
      {"single file", {"C:\\WC\\GIFS\\SUN\\SUNSET.GIF"}, false},
      {"a directory named FILEAREA.DAT", {"ALL"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    PutPictures(board);
    // An entry of the right name is not enough: a directory counts as no catalogue.
    if (c.directory_so_named) board.MakeDirectory("WC/FILEAREA.DAT");
    RunResult run = RunKaplor(board, c.args, FromMainDirectory(board, "xxxx"));
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      EXPECT_EQ(*rest, kNoCatalogue);
    }
    EXPECT_TRUE(board.CommandProcessorRuns().empty());
  }
}

TEST(OneArea, NumbersBelowOneEndWithoutTheCatalogue) {
  // A= and A=X hold no number and 0.4 rounds to 0, so they end as 0 and -4 do. The board has no
  // FILEAREA.DAT; a run that looked for it first would print the message about the catalogue
  // instead.
  const char* const arguments[] = {"A=", "A=X", "A=0", "A=-4", "A=0.4"};
  for (const char* argument : arguments) {
    SCOPED_TRACE(argument);
    TempBoard board;
    RunResult run = RunKaplor(board, {argument}, {.directory = ""});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      EXPECT_EQ(*rest, "\nNothing to do.  Terminating.\n");
    }
  }
}

// Areas "Area 1", "Area 2"... all of the directory SUN; area 4 is inactive.
std::string NumberedAreas(int count) {
  std::vector<FileArea> areas;
  for (int n = 1; n <= count; ++n) areas.push_back({.name = "Area " + std::to_string(n), .paths = {kSun}});
  // Index 3 is area 4, as the numbers start at 1, so `count` must be at least 4; the callers pass
  // 5 and 10.
  areas[3].name_length = 0;
  return FileAreaCatalogue(areas);
}

TEST(OneArea, TakesTheAreaOfTheNumber) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int area_count;
    int area;  // 0: none is processed
    std::string rest;
  };
  // A half goes to the even neighbour: 1.5 and 2.5 both give 2, where rounding up would make 3 of
  // the second. The arguments a=1 and 0 are joined by a blank to "a=1 0" and still mean 10, not 1;
  // &H0A is 10 as well. These cases have ten areas, so a wrong 3 or 1 would name an area that
  // exists and show in the heading.
  const Case cases[] = {
      {"the last area", {"A=5"}, 5, 5, "Proccessing Area #5: Area 5\n" + std::string(kClosingLines)},
      {"beyond the last", {"A=6"}, 5, 0, "Specified file area is greater than the number of file areas available.\n"},
      {"an inactive area", {"A=4"}, 5, 0, "This area is not active.\n"},
      {"1.5 rounds to 2", {"A=1.5"}, 10, 2, "Proccessing Area #2: Area 2\n" + std::string(kClosingLines)},
      {"2.5 rounds to 2", {"A=2.5"}, 10, 2, "Proccessing Area #2: Area 2\n" + std::string(kClosingLines)},
      {"a blank inside the digits",
       {"a=1", "0"},
       10,
       10,
       "Proccessing Area #10: Area 10\n" + std::string(kClosingLines)},
      {"hexadecimal", {"A=&H0A"}, 10, 10, "Proccessing Area #10: Area 10\n" + std::string(kClosingLines)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    PutPictures(board);
    const std::string catalogue = NumberedAreas(c.area_count);
    board.Put("WC/FILEAREA.DAT", catalogue);
    RunResult run = RunKaplor(board, c.args, FromMainDirectory(board));
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      EXPECT_EQ(*rest, c.rest);
    }
    const std::vector<CommandProcessorRun> runs = board.CommandProcessorRuns();
    ASSERT_EQ(runs.size(), c.area == 0 ? 0u : 1u);
    if (!runs.empty()) {
      // The areas share the directory SUN, so listing and width are the same for all of them and
      // /A: tells which one was taken.
      EXPECT_EQ(runs[0].args,
                Invocation("WCFILE /D:KAPLOR.TMP /A:" + std::to_string(c.area) + " /P:1,12,15,40 /E  /K /C /F"));
      EXPECT_EQ(runs[0].listing, Fixture("golden/sunset.txt"));
      ExpectRunFromMainDirectory(board, runs[0]);
    }
    EXPECT_EQ(board.List("WC"), (std::vector<std::string>{"FILEAREA.DAT", "GIFS"}));
    EXPECT_EQ(board.Read("WC/FILEAREA.DAT"), catalogue);
  }
}

TEST(OneArea, NumberBeyondSixteenBitsIsAnOverflow) {
  // RunState keeps the number in 16 signed bits, -32768 to 32767. 32767.5 is a tie that goes to
  // the even 32768, one too many. -40000 has to fail as well instead of ending quietly like -4, so
  // the range counts before the test for numbers below one.
  const char* const arguments[] = {"A=40000", "A=-40000", "A=32767.5"};
  for (const char* argument : arguments) {
    SCOPED_TRACE(argument);
    TempBoard board;
    PutPictures(board);
    board.Put("WC/FILEAREA.DAT", NumberedAreas(5));
    RunResult run = RunKaplor(board, {argument}, FromMainDirectory(board));
    EXPECT_EQ(run.problem, "");
    // The status that ReportFailure in main returns for a DosFailure.
    EXPECT_EQ(run.exit_status, 255);
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      EXPECT_EQ(FinalErrorReport(*rest), (ErrorReport{"Overflow", 11, 6}));
      // The number has to fail before an area is announced.
      EXPECT_EQ(rest->find("Proccessing"), std::string::npos);
    }
  }
}

TEST(OneArea, AnAreaWithoutDescriptionsRunsNoImport) {
  TempBoard board;
  PutPictures(board);
  board.PutFixture("WC/GIFS/PLAIN/SMALL.GIF", "SMALL.GIF");
  board.PutFixture("WC/GIFS/PLAIN/NOTGIF.GIF", "NOTGIF.GIF");
  // One directory holds pictures without descriptions, the other does not exist; together they
  // must give an empty result and no import.
  board.Put("WC/FILEAREA.DAT",
            FileAreaCatalogue({{.name = "Plain", .paths = {"C:\\WC\\GIFS\\PLAIN\\", "C:\\WC\\NONE\\"}}}));
  RunResult run = RunKaplor(board, {"A=1"}, FromMainDirectory(board));
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  std::optional<std::string> rest = AfterBanner(run.output);
  if (rest) {
    // With A= the empty result gets a line of its own before the closing lines. Under ALL such an
    // area passes with its heading alone, as area 3 does in
    // DescribesEachActiveAreaAndHandsItOnAlone.
    EXPECT_EQ(*rest,
              "Proccessing Area #1: Plain\n\nNothing done.  No descriptions found\n" + std::string(kClosingLines));
  }
  EXPECT_TRUE(board.CommandProcessorRuns().empty());
  EXPECT_EQ(board.List("WC"), (std::vector<std::string>{"FILEAREA.DAT", "GIFS"}));
}

TEST(OneArea, TheNodeNamesTheListing) {
  struct Case {
    const char* node_id;
    std::string command;
    std::string stale;  // a listing of the node left by an earlier run
  };
  // The node id becomes the extension of the listing's name, in capitals: ab gives KAPLOR.AB. The
  // stale kaplor.ab in lower case has to be recognised as the same name and removed.
  const Case cases[] = {
      {"2", "WCFILE /D:KAPLOR.2 /A:1 /P:1,12,15,40 /E  /K /C /F", "KAPLOR.2"},
      {"ab", "WCFILE /D:KAPLOR.AB /A:1 /P:1,12,15,40 /E  /K /C /F", "kaplor.ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node_id);
    TempBoard board;
    PutPictures(board);
    board.Put("WC/FILEAREA.DAT", NumberedAreas(5));
    board.Put("WC/" + c.stale, "STALE LINE\r\n");
    // The listing name of a run without a node id. Deleting it here would take away another node's
    // work, so it must survive unchanged.
    board.Put("WC/KAPLOR.TMP", "OTHER NODE\r\n");
    RunOptions options = FromMainDirectory(board);
    options.node_id = c.node_id;
    RunResult run = RunKaplor(board, {"A=1"}, options);
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    const std::vector<CommandProcessorRun> runs = board.CommandProcessorRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, Invocation(c.command));
    EXPECT_EQ(runs[0].listing, Fixture("golden/sunset.txt"));
    EXPECT_EQ(board.List("WC"), (std::vector<std::string>{"FILEAREA.DAT", "GIFS", "KAPLOR.TMP"}));
    EXPECT_EQ(board.Read("WC/KAPLOR.TMP"), "OTHER NODE\r\n");
  }
}

// The listing of a run that ends in the error report stays behind; the next
// run deletes it at start-up.
TEST(ImportHandOff, CommandProcessorThatCannotStart) {
  struct Case {
    const char* name;
    std::string comspec;
  };
  // COMSPEC may be a host path or a DOS path, and both kinds fail alike. An empty value counts as
  // set and unusable, while an unset one falls back to COMMAND.COM, as
  // CommandProcessorNamedByDosPathOrNone expects.
  const Case cases[] = {
      {"a missing host path", "/nonexistent/wcproc"},       {"a missing DOS path", "C:\\BIN\\NOSUCH.COM"},
      {"a file that is no program", "C:\\BIN\\README.TXT"}, {"a directory", "C:\\BIN"},
      {"an empty COMSPEC, which is not the default", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    PutPictures(board);
    board.Put("BIN/README.TXT", "Not a program.\r\n");
    // A working COMMAND.COM at the root of the drive: if an empty COMSPEC were taken for an unset
    // one, the import would succeed and the case would fail.
    board.PutStandInComspec("COMMAND.COM");
    board.Put("WC/FILEAREA.DAT", NumberedAreas(5));
    RunResult run = RunKaplor(board, {"A=1"}, {.directory = "WC", .comspec = c.comspec});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 255);
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      // The failure comes only when the import is started, after the area has been announced and
      // its listing written.
      EXPECT_TRUE(rest->starts_with("Proccessing Area #1: Area 1\n")) << *rest;
      EXPECT_EQ(FinalErrorReport(*rest), (ErrorReport{"Illegal function call", 10, 5}));
    }
    EXPECT_EQ(board.Read("WC/KAPLOR.TMP"), Fixture("golden/sunset.txt"));

    // Run removes a stale listing before it carries out any mode, so even a run without arguments
    // clears it away.
    RunResult next = RunKaplor(board, {}, {.directory = "WC"});
    EXPECT_EQ(next.exit_status, 0);
    EXPECT_FALSE(board.Exists("WC/KAPLOR.TMP"));
  }
}

TEST(ImportHandOff, ListingGoneBeforeItsDeletionIsFileNotFound) {
  TempBoard board;
  PutPictures(board);
  board.Put("WC/FILEAREA.DAT", NumberedAreas(5));
  RunResult run = RunKaplor(board, {"A=1"}, FromMainDirectory(board, std::nullopt, {.delete_listing = true}));
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 255);
  std::optional<std::string> rest = AfterBanner(run.output);
  if (rest) {
    EXPECT_EQ(FinalErrorReport(*rest), (ErrorReport{"File not found", 8, 53}));
  }
  const std::vector<CommandProcessorRun> runs = board.CommandProcessorRuns();
  ASSERT_EQ(runs.size(), 1u);
  // The import did see the whole listing; the run fails after it, not before.
  EXPECT_EQ(runs[0].listing, Fixture("golden/sunset.txt"));
}

TEST(ImportHandOff, CommandProcessorNamedByDosPathOrNone) {
  struct Case {
    const char* name;
    std::optional<std::string> comspec;
    std::string stand_in;  // where the stand-in lies, relative to C:\ .
  };
  // std::nullopt means no COMSPEC at all, unlike the empty value in
  // CommandProcessorThatCannotStart.
  const Case cases[] = {
      {"no COMSPEC: COMMAND.COM at the root of the drive", std::nullopt, "COMMAND.COM"},
      {"a DOS path in another case", "c:\\bin\\wcproc", "BIN/WCPROC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    PutPictures(board);
    board.Put("WC/FILEAREA.DAT", NumberedAreas(5));
    board.PutStandInComspec(c.stand_in);
    RunResult run = RunKaplor(board, {"A=1"}, {.directory = "WC", .comspec = c.comspec});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    const std::vector<CommandProcessorRun> runs = board.CommandProcessorRuns();
    ASSERT_EQ(runs.size(), 1u);
    // The program is reported in the disk's own spelling, BIN/WCPROC, although COMSPEC says
    // c:\bin\wcproc.
    EXPECT_EQ(std::filesystem::path(runs[0].program), board.PathOf(c.stand_in));
    EXPECT_EQ(runs[0].args, Invocation("WCFILE /D:KAPLOR.TMP /A:1 /P:1,12,15,40 /E  /K /C /F"));
    EXPECT_EQ(runs[0].listing, Fixture("golden/sunset.txt"));
    EXPECT_FALSE(board.Exists("WC/KAPLOR.TMP"));
  }
}

TEST(SingleFile, FindsTheAreaByItsFirstDirectory) {
  // Areas 2 and 5 both name SUN and the first match wins, so /A:2 is expected. Area 3 has OTHER in
  // its second slot, which does not count. Area 4 is C:\WC itself, the place of a name given
  // without a directory. Area 6 has the name length 0: A= would refuse it, but here it matches.
  const std::string catalogue = FileAreaCatalogue({
      {.name = "Landscapes", .paths = {kLand}},
      {.name = "Sunsets", .paths = {"c:\\wc\\gifs\\sun\\"}},
      {.name = "Second slot", .paths = {"C:\\WC\\NONE\\", "C:\\WC\\GIFS\\OTHER\\"}},
      {.name = "Main directory", .paths = {"C:\\WC\\"}},
      {.name = "Sunsets again", .paths = {kSun}},
      {.name = "Quiet", .paths = {"C:\\WC\\GIFS\\QUIET\\"}, .name_length = 0},
  });
  struct Case {
    const char* name;
    std::string path;
    std::string rest;
    std::string command;  // "" when no import is to run
    std::string listing;
  };
  const std::string sunset = Fixture("golden/sunset.txt");
  // This mode prints no heading, and its command differs from that of the area modes: one blank
  // after /E, and /T at the end. harbor.gif is looked for in the current directory C:\WC, which
  // leads to area 4. A missing file and a picture without a description end with the closing lines
  // and no import, while a directory without an area gets a message instead.
  const Case cases[] = {
      {"as the batch file passes it", "C:\\WC\\GIFS\\SUN\\SUNSET.GIF", std::string(kClosingLines),
       "WCFILE /D:KAPLOR.TMP /A:2 /P:1,12,15,40 /E /K /C /F /T", sunset},
      {"typed in lower case", "c:\\wc\\gifs\\sun\\sunset.gif", std::string(kClosingLines),
       "WCFILE /D:KAPLOR.TMP /A:2 /P:1,12,15,40 /E /K /C /F /T", sunset},
      {"a name in the current directory", "harbor.gif", std::string(kClosingLines),
       "WCFILE /D:KAPLOR.TMP /A:4 /P:1,12,15,51 /E /K /C /F /T", Described("HARBOR.GIF")},
      {"an inactive area matches too", "C:\\WC\\GIFS\\QUIET\\MISTY.GIF", std::string(kClosingLines),
       "WCFILE /D:KAPLOR.TMP /A:6 /P:1,12,15,46 /E /K /C /F /T", Described("MISTY.GIF")},
      {"only a second directory of an area", "C:\\WC\\GIFS\\OTHER\\MISTY.GIF",
       "\nUnable to locate matching file area.  Terminating.\n", "", ""},
      {"a missing file", "C:\\WC\\GIFS\\SUN\\NOSUCH.GIF", std::string(kClosingLines), "", ""},
      {"a picture without a description", "C:\\WC\\GIFS\\SUN\\BEFORE.GIF", std::string(kClosingLines), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    PutPictures(board);
    board.PutFixture("WC/HARBOR.GIF", "HARBOR.GIF");
    // The picture exists, so the case with OTHER ends for want of a matching area and not for want
    // of the file.
    board.PutFixture("WC/GIFS/OTHER/MISTY.GIF", "MISTY.GIF");
    board.PutFixture("WC/GIFS/QUIET/MISTY.GIF", "MISTY.GIF");
    board.Put("WC/FILEAREA.DAT", catalogue);
    RunResult run = RunKaplor(board, {c.path}, FromMainDirectory(board));
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    std::optional<std::string> rest = AfterBanner(run.output);
    if (rest) {
      EXPECT_EQ(*rest, c.rest);
    }
    const std::vector<CommandProcessorRun> runs = board.CommandProcessorRuns();
    ASSERT_EQ(runs.size(), c.command.empty() ? 0u : 1u);
    if (!runs.empty()) {
      EXPECT_EQ(runs[0].args, Invocation(c.command));
      EXPECT_EQ(runs[0].listing, c.listing);
      ExpectRunFromMainDirectory(board, runs[0]);
    }
    EXPECT_FALSE(board.Exists("WC/KAPLOR.TMP"));
    EXPECT_EQ(board.Read("WC/FILEAREA.DAT"), catalogue);
  }
}

// Keys typed while an area's import runs wait for the key poll before the
// next area; the stand-in keeps the terminal so that Ctrl+C stays a key.
TEST(AllAreasOnConsole, KeysBetweenAreas) {
  struct Case {
    const char* name;
    std::string keys;
    std::size_t areas_done;
    bool aborted;
  };
  // One key is taken at each poll, here before areas 2 and 3. Esc stops the run at the first of
  // them, after one area. A lone q is used up without effect; with q and Esc the second poll finds
  // the Esc, so two areas are done. The arrow key also begins with the Esc byte but must be read
  // as one key, or it would abort the run.
  const Case cases[] = {
      {"Esc", "\x1b", 1, true},
      {"Ctrl+C", "\x03", 1, true},
      {"an arrow key", "\x1b[A", 3, false},
      {"a letter", "q", 3, false},
      {"a letter, then Esc at the poll after", "q\x1b", 2, true},
  };
  const std::string catalogue = FileAreaCatalogue(
      {{.name = "First", .paths = {kSun}}, {.name = "Second", .paths = {kSun}}, {.name = "Third", .paths = {kSun}}});
  const char* const names[] = {"First", "Second", "Third"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    PutPictures(board);
    board.Put("WC/FILEAREA.DAT", catalogue);
    RunOptions options = FromMainDirectory(board, std::nullopt, {.hold_keys = true});
    const PtyStep while_importing{.wait_for = std::string(kStandInHoldsKeys),
                                  .keys = c.keys,
                                  .once_buffered = [&board](PtyControl&) { board.ReleaseStandIn(); }};
    PtyResult run = RunKaplorOnPty(board, {"ALL"}, {while_importing}, options);
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    // The terminal's mode has to come back after an abort just as after a full run.
    EXPECT_TRUE(run.mode_restored) << run.mode_difference;
    std::string expected;
    for (std::size_t n = 1; n <= c.areas_done; ++n)
      expected +=
          "Proccessing Area #" + std::to_string(n) + ": " + names[n - 1] + "\n" + std::string(kStandInHoldsKeys) + "\n";
    // The abort message takes the place of the closing lines, yet the exit status is 0 either way.
    expected += c.aborted ? "\nAborted from keyboard!\n" : std::string(kClosingLines);
    std::optional<std::string> rest = AfterBanner(ParseTerminalOutput(run.output).text);
    if (rest) {
      EXPECT_EQ(*rest, expected);
    }
    // The area at whose poll the run is aborted must not start an import.
    EXPECT_EQ(board.CommandProcessorRuns().size(), c.areas_done);
    EXPECT_FALSE(board.Exists("WC/KAPLOR.TMP"));
  }
}

// Esc typed before the program has even started waits in the buffer for the
// first area's poll.
TEST(AllAreasOnConsole, EscTypedBeforeTheRun) {
  TempBoard board;
  PutPictures(board);
  board.Put("WC/FILEAREA.DAT", FileAreaCatalogue({{.name = "First", .paths = {kSun}}}));
  RunOptions options = FromMainDirectory(board);
  options.typed_ahead = "\x1b";
  PtyResult run = RunKaplorOnPty(board, {"ALL"}, {}, options);
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(run.mode_restored) << run.mode_difference;
  // The text is cut at the banner below. If there is no banner the whole text goes, so an echoed
  // key alone cannot pass for the program's output.
  std::string screen = ParseTerminalOutput(run.output).text;
  // The terminal may have echoed the key before the program took it over.
  screen.erase(0, std::min(screen.find("\nKAPLOR v1.0"), screen.size()));
  std::optional<std::string> rest = AfterBanner(screen);
  if (rest) {
    // No heading for area 1: the poll comes before the area is announced.
    EXPECT_EQ(*rest, "\nAborted from keyboard!\n");
  }
  EXPECT_TRUE(board.CommandProcessorRuns().empty());
}

}  // namespace
}  // namespace kaplor::e2e
