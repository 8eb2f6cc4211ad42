// Shared by the tests of the host layer: the DOS error an action throws, and
// drive D: mapped to a fresh directory for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/dos_error.h"
#include "platform/drives.h"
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

// Drive D: is a fresh directory for each test; the process-wide map is put
// back afterwards.
class DriveDTest : public ::testing::Test {
 protected:
  DriveDTest() : saved_(kaplor::platform::ActiveDrives()) {
    kaplor::platform::DriveMap drives = saved_;
    drives.Map('D', dir_.path().string());
    kaplor::platform::SetActiveDrives(drives);
  }
  ~DriveDTest() override { kaplor::platform::SetActiveDrives(saved_); }

  void MakeFifo(const std::string& name) const {
    const std::filesystem::path path = dir_.path() / name;
    const std::string command = "mkfifo '" + path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(std::filesystem::is_fifo(path));
  }

  TempDir dir_;
  kaplor::platform::DriveMap saved_;
};

}  // namespace test_support
