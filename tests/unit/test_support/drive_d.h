// Shared by the tests of the host layer: the DOS error an action throws, and
// a drive mapped to a fresh directory for each test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/disk/dos_disk.h"
#include "platform/disk/dos_file_services.h"
#include "platform/disk/dos_files.h"
#include "platform/disk/drives.h"
#include "platform/dos/dos_error.h"
#include "platform/read_ahead/host_file_services.h"
#include "test_support/temp_dir.h"

namespace test_support {

// The DOS error the action throws; a test failure when it throws none.
inline kaplor::platform::DosError ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const kaplor::platform::DosFailure& failure) {
    return failure.error();
  }
  ADD_FAILURE() << "no DosFailure thrown";
  return kaplor::platform::DosError::kIllegalFunctionCall;
}

// A fresh directory mapped as one drive (D: unless the test says another),
// C: at the host root as with no KAPLOR_DRIVE_ variable (the environment the
// tests run in maps nothing), the disk DOS paths resolve on, a file table
// over it, and the host's file services and their plan's reader over it.
// Nothing of it outlives the test.
class DriveTest : public ::testing::Test {
 protected:
  explicit DriveTest(char letter = 'D') : disk_(DrivesWith(letter, dir_)) {}

  static kaplor::platform::DriveMap DrivesWith(char letter, const TempDir& dir) {
    kaplor::platform::DriveMap drives = kaplor::platform::DriveMap::FromEnvironment({});
    drives.Map(letter, dir.path().string());
    return drives;
  }

  void MakeFifo(const std::string& name) const {
    const std::filesystem::path path = dir_.path() / name;
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
    ASSERT_TRUE(std::filesystem::is_fifo(path));
  }

  TempDir dir_;
  kaplor::platform::DosDisk disk_;
  kaplor::platform::FileTable files_{disk_};
  // The host's file services over it and their plan's reader.
  kaplor::platform::read_ahead::HostFiles host_ = kaplor::platform::read_ahead::OpenHostFiles(disk_);
};

using DriveDTest = DriveTest;

// The fresh directory as drive C:.
class DriveCTest : public DriveTest {
 protected:
  DriveCTest() : DriveTest('C') {}
};

}  // namespace test_support
