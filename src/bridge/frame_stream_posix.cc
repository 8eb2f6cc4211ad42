// The POSIX side of the bridge's streams: read, send and close.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "bridge/frame_stream.h"

namespace kaplor::bridge {

FrameStream::~FrameStream() {
  if (descriptor_ >= 0) close(descriptor_);
  // A line of one descriptor has output_ equal to descriptor_; closing it twice could close a
  // descriptor that another node's thread has just opened.
  if (output_ != descriptor_ && output_ >= 0) close(output_);
}

bool FrameStream::ReadSome() {
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(descriptor_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the stream, so it counts as a failure here and nothing is fed to the
    // reader.
    if (n <= 0) return false;
    reader_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    return true;
  }
}

bool FrameStream::HasWaiting() const {
  pollfd ready{descriptor_, POLLIN, 0};
  // A hang-up or an error also makes poll return 1; ReadSome then returns false instead of
  // waiting.
  return poll(&ready, 1, 0) == 1;
}

bool FrameStream::Send(char type, std::string_view payload) {
  const std::string bytes = platform::EncodeFrame(type, payload);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(output_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    // A terminal or a pipe; the bridge ignores SIGPIPE.
    if (n < 0 && errno == ENOTSOCK) n = write(output_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // One send may take only a part: with 4 of 10 bytes taken, the next round sends the 6 from
    // offset 4.
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kaplor::bridge
