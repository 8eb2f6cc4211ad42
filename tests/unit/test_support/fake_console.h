// A console that records what is written and hands out scripted keys.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "platform/console/pc_console.h"

namespace kaplor::testing {

class FakeConsole : public platform::PcConsole {
 public:
  // Keys handed out by PollKey, one entry a key; an extended key is "\0" and
  // its scan code. When none is left, PollKey throws EndOfInput, as
  // redirected input does at its end.
  std::deque<std::string> keys;
  // Everything written, with colour changes as "{fg,bg}" and column moves as
  // "{>n}", so a test sees what the operator would.
  std::string screen;
  int column = 1;
  int foreground = 7;
  int background = 0;
  bool interactive = false;
  int idles = 0;

  void SetColour(int fg, int bg = -1) override {
    foreground = fg;
    if (bg >= 0) background = bg;
    screen += "{" + std::to_string(foreground) + "," + std::to_string(background) + "}";
  }
  void ClearScreen() override {
    screen += "{clear}";
    column = 1;
  }
  void PrintLine(std::string_view text) override {
    screen.append(text);
    screen += "\n";
    column = 1;
  }
  void PrintText(std::string_view text) override {
    screen.append(text);
    column += static_cast<int>(text.size());
  }
  int CursorColumn() const override { return column; }
  void MoveToColumn(int to) override {
    column = to;
    screen += "{>" + std::to_string(to) + "}";
  }
  std::string PollKey() override {
    if (keys.empty()) throw platform::EndOfInput{};
    std::string key = keys.front();
    keys.pop_front();
    return key;
  }
  void IdleUntilKey() override { ++idles; }
  void Beep() override { screen += "{bell}"; }
  bool IsInteractive() const override { return interactive; }
  void WaitForAnyKey() override { screen += "{wait}"; }
  void SuspendKeyMode() override {}
  void ResumeKeyMode() override {}
};

}  // namespace kaplor::testing
