// Runs the program built with failures on demand as a sandbox without
// io_uring would: a seccomp filter makes every io_uring_setup fail with the
// errno in KAPLOR_NO_RING_ERRNO (EPERM without it), as a container's default
// filter or the io_uring_disabled setting does, and ENOSYS as a kernel
// without io_uring does. The program's arguments are passed on.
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
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA)),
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
