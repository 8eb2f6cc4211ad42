// A host made of fakes for the tests of the run, the listing and the
// hand-off: the disk in memory, the scripted console, and a command
// processor that records what it was asked to run.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/command_processor/command_processor.h"
#include "platform/host.h"
#include "test_support/fake_console.h"
#include "test_support/fake_dos_disk.h"

namespace kaplor::testing {

class FakeCommandProcessor : public platform::CommandProcessor {
 public:
  struct Call {
    std::string comspec;
    std::string command;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  // What the child does while it runs (reads the listing, say).
  std::function<void()> while_running;

  void Run(std::string_view comspec, std::string_view command) override {
    calls.push_back({std::string(comspec), std::string(command)});
    if (while_running) while_running();
  }
};

class FakeHost {
 public:
  explicit FakeHost(std::vector<std::string> environment)
      : host_(std::move(environment), std::make_unique<FakeDosDisk>(), std::make_unique<FakeConsole>(),
              std::make_unique<FakeCommandProcessor>()) {}

  platform::Host& host() { return host_; }
  FakeDosDisk& disk() { return static_cast<FakeDosDisk&>(*host_.files); }
  FakeConsole& console() { return static_cast<FakeConsole&>(*host_.console); }
  FakeCommandProcessor& processor() { return static_cast<FakeCommandProcessor&>(*host_.processor); }

 private:
  platform::Host host_;
};

}  // namespace kaplor::testing
