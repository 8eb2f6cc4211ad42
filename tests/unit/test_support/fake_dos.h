// The DOS end of a bridge channel: a socket pair whose other end the
// program's channel takes. Answers are written before the program asks, so
// no thread and no wait is needed; what the program sent is read back as
// frames.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/bridge_end/bridge_frames.h"

namespace kaplor::testing {

class FakeDos {
 public:
  FakeDos() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) ADD_FAILURE() << "socketpair failed";
    dos_ = ends[0];
    program_ = ends[1];
  }
  ~FakeDos() {
    if (dos_ >= 0) close(dos_);
  }
  FakeDos(const FakeDos&) = delete;
  FakeDos& operator=(const FakeDos&) = delete;

  // The end for the program's channel, which closes it.
  int ProgramEnd() const { return program_; }

  void Answer(char type, const std::string& payload) {
    const std::string bytes = platform::EncodeFrame(type, payload);
    if (write(dos_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ADD_FAILURE() << "write";
  }
  void AnswerRaw(const std::string& bytes) {
    if (write(dos_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ADD_FAILURE() << "write";
  }
  // DOS goes away.
  void Hang() {
    close(dos_);
    dos_ = -1;
  }

  // Every frame the program has sent so far.
  std::vector<platform::Frame> Sent() {
    pollfd ready{dos_, POLLIN, 0};
    while (poll(&ready, 1, 0) > 0) {
      char buffer[8192];
      const ssize_t n = read(dos_, buffer, sizeof buffer);
      if (n <= 0) break;
      reader_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    std::vector<platform::Frame> frames;
    for (auto d = reader_.Next(); d.status == platform::FrameStatus::kComplete; d = reader_.Next())
      frames.push_back(d.frame);
    return frames;
  }

 private:
  int dos_ = -1;
  int program_ = -1;
  platform::FrameReader reader_;
};

}  // namespace kaplor::testing
