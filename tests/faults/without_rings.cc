// Runs the program built with failures on demand as a sandbox or an older
// kernel would: a seccomp filter makes every io_uring_setup fail with the
// errno in KAPLOR_NO_RING_ERRNO (EPERM without it), as a container's default
// filter or the io_uring_disabled setting does, and ENOSYS as a kernel
// without io_uring does; with KAPLOR_NO_OPENAT2_ERRNO set, every openat2
// fails with that errno too (ENOSYS: a kernel before openat2; EINVAL: one
// that does not know the flag opening regular files only; EPERM: a
// sandbox). The program's arguments are passed on.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

int main(int /*argc*/, char** argv) {
  const char* chosen = std::getenv("KAPLOR_NO_RING_ERRNO");
  const auto error = static_cast<unsigned>(chosen != nullptr ? std::atoi(chosen) : EPERM);
  const char* opens = std::getenv("KAPLOR_NO_OPENAT2_ERRNO");
  // Without it, the jump matches no call: openat2 is allowed.
  const auto open_error = static_cast<unsigned>(opens != nullptr ? std::atoi(opens) : 0);
  const unsigned refused_open = opens != nullptr ? unsigned{__NR_openat2} : ~0U;
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, refused_open, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (open_error & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::perror("without_rings: seccomp");
    return 125;
  }
  argv[0] = const_cast<char*>(KAPLOR_FAULTS_BINARY);
  execv(KAPLOR_FAULTS_BINARY, argv);
  std::perror("without_rings: exec");
  return 126;
}
