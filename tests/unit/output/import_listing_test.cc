// The hand-off on a disk in memory: what the command processor is given,
// and what becomes of the work file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "output/import_hand_off.h"
#include "platform/dos/dos_error.h"
#include "test_support/fake_host.h"

namespace kaplor::output {
namespace {

using platform::DosError;
using platform::DosOperation;
using testing::FakeCommandProcessor;
using testing::FakeDosDisk;

constexpr const char* kListing = "SUNSET.GIF    640x480 Sunset\r\n";

TEST(ImportListing, RunsWcfileOnTheWorkFileAndDeletesIt) {
  // The 2 is the node, which is also the extension of the work file; the 5 and the 29 agree with
  // the numbers in the request below.
  const std::string command = "WCFILE /D:KAPLOR.2 /A:5 /P:1,12,15,29 /E  /K /C /F";
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    std::optional<FakeDosDisk::Attribute> work_file;  // none: no work file
    std::string node = "2";
    std::optional<DosError> failed_delete{};
    // Outcome.
    std::vector<FakeCommandProcessor::Call> calls{};
    // With an error set, ImportListing must throw it. The calls tell when it struck: none if the
    // command was refused beforehand, one if only the delete failed.
    std::optional<DosError> error{};
    bool work_file_left = false;
  };
  // With one digit for the node the command has 50 characters; 80 in its place make 129, more than
  // the 127 bytes of a DOS command tail.
  const std::string long_node(80, 'N');
  const Case cases[] = {
      {"handed on, then deleted",
       {"COMSPEC=C:\\BBS\\PROC.EXE"},
       FakeDosDisk::Attribute::kNormal,
       "2",
       {},
       {{"C:\\BBS\\PROC.EXE", command}}},
      {"no COMSPEC: the command processor of the current drive",
       {"PATH=C:\\"},
       FakeDosDisk::Attribute::kNormal,
       "2",
       {},
       {{"\\COMMAND.COM", command}}},
      {"no work file: nothing run", {}, std::nullopt, "2", {}, {}},
      {"an empty COMSPEC names no program: the work file stays",
       {"COMSPEC="},
       FakeDosDisk::Attribute::kNormal,
       "2",
       {},
       {},
       DosError::kIllegalFunctionCall,
       true},
      {"a command too long for DOS: nothing run, the work file stays",
       {},
       FakeDosDisk::Attribute::kNormal,
       long_node,
       {},
       {},
       DosError::kIllegalFunctionCall,
       true},
      {"a read-only work file: run, then not deleted",
       {},
       FakeDosDisk::Attribute::kReadOnly,
       "2",
       {},
       {{"\\COMMAND.COM", command}},
       DosError::kPathFileAccessError,
       true},
      {"a failing delete after the run",
       {},
       FakeDosDisk::Attribute::kNormal,
       "2",
       DosError::kDeviceIoError,
       {{"\\COMMAND.COM", command}},
       DosError::kDeviceIoError,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own host, so that calls, disk log and work file start afresh.
    testing::FakeHost fake(c.environment);
    const std::string work_file = "KAPLOR." + c.node;
    if (c.work_file) fake.disk().Put(work_file, kListing, *c.work_file);
    if (c.failed_delete) fake.disk().FailOn(DosOperation::kDelete, work_file, *c.failed_delete);
    std::vector<std::optional<std::string>> seen;
    // The processor calls this during a run, so each run records the work file as it is at that
    // moment, before any delete.
    fake.processor().while_running = [&] { seen.push_back(fake.disk().Read(work_file)); };
    const ImportRequest request{c.node, 5, 29, kAreaImportSwitches};
    if (c.error) {
      try {
        ImportListing(fake.host(), request);
        // Reached only if ImportListing returned; without it a missing failure would pass
        // unnoticed.
        ADD_FAILURE() << "no failure";
      } catch (const platform::DosFailure& failure) {
        EXPECT_EQ(failure.error(), *c.error);
      }
    } else {
      // The result tells whether there was a listing to hand on: false without a work file, which
      // is no error.
      EXPECT_EQ(ImportListing(fake.host(), request), c.work_file.has_value());
    }
    // Compared after a failure too, since a refused command must not have run anything.
    EXPECT_EQ(fake.processor().calls, c.calls);
    // WCFILE finds the listing in place while it runs.
    EXPECT_EQ(seen, std::vector<std::optional<std::string>>(c.calls.size(), kListing));
    EXPECT_EQ(fake.disk().Read(work_file).has_value(), c.work_file_left);
    // The work file is the one thing the hand-off changes, and it changes it
    // only by deleting it.
    const bool deleted = c.work_file.has_value() && !c.work_file_left;
    std::vector<std::string> changed;
    // The file was put under its bare name, but the disk logs full paths, and its current
    // directory is C:\BBS.
    if (deleted) changed.push_back("C:\\BBS\\" + work_file);
    std::vector<FakeDosDisk::Access> deletions;
    for (const std::string& path : changed) deletions.push_back({FakeDosDisk::Access::Kind::kDelete, path});
    // A delete that failed is not in the log: the read-only case and the device error both expect
    // an empty list here.
    EXPECT_EQ(fake.disk().Logged(FakeDosDisk::Access::Kind::kDelete), deletions);
    EXPECT_EQ(fake.disk().PathsChanged(), changed);
  }
}

}  // namespace
}  // namespace kaplor::output
