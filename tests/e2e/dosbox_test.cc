// The import hand-off with a real DOS on the other side: tools/dosbox-comspec
// as COMSPEC runs the board's WCFILE inside DOSBox, and what DOS saw of the
// command and of the listing is read back from the files it wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "harness.h"

namespace kaplor::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAllFixtures[] = {"BEFORE.GIF", "HARBOR.GIF", "lake.gif",  "MISTY.GIF",
                                        "NOTGIF.GIF", "SMALL.GIF",  "SUNSET.GIF"};

// The widest line of golden/all_fixtures.txt is HARBOR.GIF's second line, 51
// characters.
constexpr std::string_view kImportCommand = "WCFILE /D:KAPLOR.TMP /A:1 /P:1,12,15,51 /E  /K /C /F";

// A board whose only area keeps every fixture picture in C:\PICS\, run from
// C:\WC with the given program standing in for WCFILE.
void PutBoard(const TempBoard& board, std::string_view wcfile_name, std::string_view wcfile) {
  board.Put("WC/FILEAREA.DAT", FileAreaRecord({.name = "Pictures", .paths = {"C:\\PICS\\"}}));
  for (const char* name : kAllFixtures) board.PutFixture(std::string("PICS/") + name, name);
  board.Put(std::string("WC/") + std::string(wcfile_name), wcfile);
}

RunResult RunAreaOne(const TempBoard& board) {
  return RunKaplor(board, {"a=1"}, {.directory = "WC", .comspec = DosboxComspec()});
}

TEST(DosboxHandOff, WcfileSeesTheCommandAndTheListing) {
  if (!DosboxInstalled()) GTEST_SKIP() << "dosbox is not installed (Debian: apt-get install dosbox)";
  TempBoard board;
  PutBoard(board, "WCFILE.BAT",
           "ECHO %1 %2 %3 %4 %5 %6 %7 %8 %9 > ARGS.TXT\r\n"
           "TYPE KAPLOR.TMP > COPY.TXT\r\n");
  RunResult run = RunAreaOne(board);
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.errors, "") << "the command processor complained";
  ASSERT_TRUE(board.Exists("WC/ARGS.TXT")) << "WCFILE.BAT did not run";
  // A batch file's parameters are the words of the tail: the two blanks
  // behind /E are one separator there, and ECHO drops the empty %8 and %9.
  EXPECT_EQ(board.Read("WC/ARGS.TXT"), "/D:KAPLOR.TMP /A:1 /P:1,12,15,51 /E /K /C /F\r\n");
  ASSERT_TRUE(board.Exists("WC/COPY.TXT"));
  EXPECT_EQ(board.Read("WC/COPY.TXT"), Fixture("golden/all_fixtures.txt"));
  EXPECT_FALSE(board.Exists("WC/KAPLOR.TMP"));
}

// What a batch file cannot show: the command tail as the program gets it.
// This WCFILE.COM creates TAIL.TXT and writes into it the tail's length byte
// count of bytes from offset 81h of its program segment prefix.
constexpr unsigned char kTailWriter[] = {0xB4, 0x3C,              // mov ah,3Ch        create
                                         0x31, 0xC9,              // xor cx,cx         no attributes
                                         0xBA, 0x23, 0x01,        // mov dx,0123h      the name below
                                         0xCD, 0x21,              // int 21h
                                         0x72, 0x13,              // jc the exit
                                         0x89, 0xC3,              // mov bx,ax         the handle
                                         0xB4, 0x40,              // mov ah,40h        write
                                         0x31, 0xC9,              // xor cx,cx
                                         0x8A, 0x0E, 0x80, 0x00,  // mov cl,[0080h]    the tail's length
                                         0xBA, 0x81, 0x00,        // mov dx,0081h      the tail
                                         0xCD, 0x21,              // int 21h
                                         0xB4, 0x3E,              // mov ah,3Eh        close
                                         0xCD, 0x21,              // int 21h
                                         0xB8, 0x00, 0x4C,        // mov ax,4C00h      exit 0
                                         0xCD, 0x21,              // int 21h
                                         'T',  'A',  'I',  'L',  '.', 'T', 'X', 'T', 0x00};

TEST(DosboxHandOff, TheProgramGetsTheCommandTailUnchanged) {
  if (!DosboxInstalled()) GTEST_SKIP() << "dosbox is not installed (Debian: apt-get install dosbox)";
  TempBoard board;
  PutBoard(board, "WCFILE.COM", std::string(std::begin(kTailWriter), std::end(kTailWriter)));
  RunResult run = RunAreaOne(board);
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.errors, "");
  ASSERT_TRUE(board.Exists("WC/TAIL.TXT")) << "WCFILE.COM did not run";
  // The tail starts with the blank that followed the program's name.
  std::string_view switches = kImportCommand.substr(kImportCommand.find(' '));
  EXPECT_EQ(board.Read("WC/TAIL.TXT"), switches);
  EXPECT_FALSE(board.Exists("WC/KAPLOR.TMP"));
}

}  // namespace
}  // namespace kaplor::e2e
