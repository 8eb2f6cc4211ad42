// The system calls of the host layer's POSIX files, each in one place: the
// program links the plain pass-through of host_calls_posix.cc, the fault
// tests a build that can fail any one call with a chosen errno. Only the
// *_posix.cc files of this folder include this header.
#pragma once

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace kaplor::platform::host {

int OpenAt(int directory, const char* name, int flags, mode_t mode = 0);
int Close(int fd);
ssize_t Read(int fd, void* into, std::size_t size);
ssize_t PRead(int fd, void* into, std::size_t size, off_t offset);
// A read that the host serves from memory only (RWF_NOWAIT): EAGAIN when it
// would have to wait for the disk.
ssize_t PReadNoWait(int fd, void* into, std::size_t size, off_t offset);
ssize_t Write(int fd, const void* bytes, std::size_t size);
// The console's own reads of keys and writes of the screen, told apart from
// those of files.
ssize_t ConsoleRead(int fd, void* into, std::size_t size);
ssize_t ConsoleWrite(int fd, const void* bytes, std::size_t size);
int FStat(int fd, struct stat* status);
int FStatAt(int directory, const char* name, struct stat* status, int flags);
int FTruncate(int fd, off_t length);
int UnlinkAt(int directory, const char* name, int flags);
DIR* OpenDir(const char* path);
// The next entry; nullptr at the end with errno 0, or on a failure with
// errno telling it (readdir alone cannot tell the two apart).
dirent* ReadDir(DIR* dir);
int CloseDir(DIR* dir);
ssize_t ReadLink(const char* path, char* into, std::size_t size);
// realpath(3) and getcwd(3) with a buffer of their own, to be freed.
char* RealPath(const char* path);
char* GetCwd();
// posix_spawn: 0, or the error number.
int Spawn(pid_t* child, const char* path, const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
pid_t WaitPid(pid_t child, int* status, int options);

}  // namespace kaplor::platform::host

namespace kaplor::platform::host {

// fork(2), and socketpair(2) of a close-on-exec stream pair, for the keeper
// of the command processor; what the keeper itself calls after the fork
// stays out of this seam, as a forked child of a program with threads may
// only make async-signal-safe calls.
pid_t Fork();
int SocketPair(int ends[2]);

}  // namespace kaplor::platform::host
