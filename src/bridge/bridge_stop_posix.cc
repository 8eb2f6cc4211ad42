// The POSIX side of the bridge's stop: the signals taken by sigwait in one
// thread, and a pipe that is written once and never read, so that every
// poll on it wakes and keeps waking.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "bridge/bridge_stop.h"

namespace kaplor::bridge {
namespace {

std::atomic<bool> g_stopping{false};
std::atomic<int> g_stop_signal{0};

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

struct StopPipe {
  int ends[2] = {-1, -1};
  StopPipe() {
    if (pipe2(ends, O_CLOEXEC) != 0) ends[0] = ends[1] = -1;
  }
};

StopPipe& Pipe() {
  static StopPipe stop_pipe;
  return stop_pipe;
}

}  // namespace

void HoldStopSignals() {
  Pipe();
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void AwaitStopSignal() {
  const sigset_t signals = StopSignals();
  int taken = 0;
  while (sigwait(&signals, &taken) != 0) {
  }
  g_stop_signal = taken;
  g_stopping = true;
  const char byte = 0;
  while (write(Pipe().ends[1], &byte, 1) < 0 && errno == EINTR) {
  }
}

int StopSignal() { return g_stop_signal; }

void EndBySignal(int signal_number) {
  signal(signal_number, SIG_DFL);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, signal_number);
  raise(signal_number);
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  _exit(128 + signal_number);
}

int StopDescriptor() { return Pipe().ends[0]; }

bool Stopping() { return g_stopping; }

bool PauseUnlessStopping(int milliseconds) {
  pollfd stop{StopDescriptor(), POLLIN, 0};
  while (poll(&stop, 1, milliseconds) < 0 && errno == EINTR) {
  }
  return Stopping();
}

}  // namespace kaplor::bridge
