// The POSIX side of preparing the process: standard descriptors and the
// signals that must not end a run by themselves.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "kaplor_version.h"
#include "platform/system/host_calls_posix.h"
#include "platform/system/host_fd.h"
#include "platform/system/process.h"

namespace kaplor::platform {
namespace {

// EBADF alone means closed; any other failure counts as open, so PrepareProcess leaves that
// descriptor as it is.
bool IsOpen(int fd) { return host::DescriptorFlags(fd) != -1 || errno != EBADF; }

// Volatile sig_atomic_t is a type that a signal handler may store to, which async-signal-safe
// noting rests on.
volatile sig_atomic_t g_interrupt_during_import = 0;

}  // namespace

void PrepareProcess() {
  // Counting upwards matters: with 0 and 1 already open or filled, a closed 2 is the lowest free
  // number, so the open lands there.
  for (int fd = 0; fd <= 2; ++fd) {
    if (IsOpen(fd)) continue;
    // The lowest free descriptor is the one just found closed. Standard
    // input gets a device that reads as ended at once.
    // It stays open for the whole run, as the standard descriptor it is.
    static_cast<void>(HostFd(host::OpenAt(AT_FDCWD, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY)).release());
  }
  static_cast<void>(host::SetSignalDisposition(SIGXFSZ, SIG_IGN));
}

void NoteInterruptDuringImport() { g_interrupt_during_import = 1; }

// However many interrupts were noted since the last call, they are told as one.
bool TakeInterruptDuringImport() {
  if (g_interrupt_during_import == 0) return false;
  g_interrupt_during_import = 0;
  return true;
}

void WriteDiagnostic(std::string_view text) {
  std::string line = "kaplor: ";
  line += text;
  line += '\n';
  std::size_t written = 0;
  // A write may take only part of the line, so the loop goes on behind the bytes already taken.
  while (written < line.size()) {
    const ssize_t n = host::Write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // Zero gives up as well, since repeating a write that takes nothing might never end.
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

bool DiagnosticsOnTerminal() { return host::IsTerminal(STDERR_FILENO) == 1; }

std::string LocalTimeText(std::time_t when) {
  std::tm local{};
  if (host::LocalTime(when, &local) == nullptr) return "?";
  char text[40];
  const std::size_t size = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  return std::string(text, size);
}

int WriteAnswer(std::string_view text) {
  int error = 0;
  bool whole = true;
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t n = host::Write(STDOUT_FILENO, text.data() + written, text.size() - written);
    if (n <= 0) {
      whole = false;
      // A write that takes nothing sets no errno, so only whole records that failure and the
      // message gives no reason.
      error = n < 0 ? errno : 0;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // The close runs even after a failed write, but an error the write left is kept over the
  // close's.
  if (host::Close(STDOUT_FILENO) != 0 && error == 0) error = errno;
  if (whole && error == 0) return 0;
  WriteDiagnostic(error != 0 ? std::string("write error: ") + std::strerror(error) : std::string("write error"));
  return 1;
}

std::string CopyrightFile() {
  std::array<char, 4096> program{};
  const ssize_t n = host::ReadLink("/proc/self/exe", program.data(), program.size());
  // A link text that fills the buffer may have been cut short, so it is not used and the
  // configured path is the answer.
  if (n > 0 && static_cast<std::size_t>(n) < program.size()) {
    const std::filesystem::path beside =
        (std::filesystem::path(std::string(program.data(), static_cast<std::size_t>(n))).parent_path() /
         kCopyrightFromProgram)
            .lexically_normal();
    struct stat status {};
    if (host::FStatAt(AT_FDCWD, beside.c_str(), &status, 0) == 0 && S_ISREG(status.st_mode)) return beside.string();
  }
  return kCopyrightFile;
}

}  // namespace kaplor::platform
