// The host layer's system calls as they are: nothing but the call itself.
#include "platform/host_calls_posix.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace kaplor::platform::host {

int OpenAt(int directory, const char* name, int flags, mode_t mode) { return ::openat(directory, name, flags, mode); }
int Close(int fd) { return ::close(fd); }
// Nothing here retries or loops: an interrupted call comes back as -1 with EINTR, and a count
// below `size` is a success, so 1000 of 4096 bytes leaves the caller to ask for the other 3096.
ssize_t Read(int fd, void* into, std::size_t size) { return ::read(fd, into, size); }
ssize_t PRead(int fd, void* into, std::size_t size, off_t offset) { return ::pread(fd, into, size, offset); }

// pread takes no flags, so a single-element vector gives preadv2 the same meaning. The
// descriptor's own offset stays where it was.
ssize_t PReadNoWait(int fd, void* into, std::size_t size, off_t offset) {
  iovec part{into, size};
  return ::preadv2(fd, &part, 1, offset, RWF_NOWAIT);
}

ssize_t Write(int fd, const void* bytes, std::size_t size) { return ::write(fd, bytes, size); }
ssize_t ConsoleRead(int fd, void* into, std::size_t size) { return ::read(fd, into, size); }
ssize_t ConsoleWrite(int fd, const void* bytes, std::size_t size) { return ::write(fd, bytes, size); }
int FStat(int fd, struct stat* status) { return ::fstat(fd, status); }
int FStatAt(int directory, const char* name, struct stat* status, int flags) {
  return ::fstatat(directory, name, status, flags);
}
int FTruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int UnlinkAt(int directory, const char* name, int flags) { return ::unlinkat(directory, name, flags); }
DIR* OpenDir(const char* path) { return ::opendir(path); }

// readdir leaves errno untouched at the end of the directory, so without the reset an older error
// would pass for a failed read.
dirent* ReadDir(DIR* dir) {
  errno = 0;
  return ::readdir(dir);
}

int CloseDir(DIR* dir) { return ::closedir(dir); }
// readlink adds no terminating zero; a result equal to `size` may be a target cut short.
ssize_t ReadLink(const char* path, char* into, std::size_t size) { return ::readlink(path, into, size); }
char* RealPath(const char* path) { return ::realpath(path, nullptr); }
char* GetCwd() { return ::getcwd(nullptr, 0); }

// The path is used as given, with no PATH search. With no file actions, the child inherits each
// descriptor not marked close-on-exec.
int Spawn(pid_t* child, const char* path, const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  return ::posix_spawn(child, path, nullptr, attributes, argv, envp);
}

pid_t WaitPid(pid_t child, int* status, int options) { return ::waitpid(child, status, options); }

}  // namespace kaplor::platform::host

namespace kaplor::platform::host {

pid_t Fork() { return ::fork(); }
// Setting close-on-exec at creation leaves no gap in which another thread's spawn could inherit an
// end. A fork still copies both.
int SocketPair(int ends[2]) { return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends); }

}  // namespace kaplor::platform::host
