#include "run/command_tail.h"

#include "platform/dos_name.h"

namespace kaplor::run {

std::string BuildCommandTail(std::string_view raw_tail) {
  const std::size_t start = raw_tail.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  std::string_view tail = raw_tail.substr(start);
  const std::size_t end = tail.find_first_of(std::string_view("\r\0", 2));
  return platform::UpperAscii(tail.substr(0, end));
}

ModeChoice ChooseRunMode(std::string_view command_tail) {
  auto contains = [command_tail](std::string_view text) { return command_tail.find(text) != std::string_view::npos; };
  if (command_tail == "ALL") return {RunMode::kAllAreas, {}};
  if (const std::size_t area = command_tail.find("A="); area != std::string_view::npos) {
    return {RunMode::kOneArea, command_tail.substr(area + 2)};
  }
  if (contains(".GIF") && !contains("*") && !contains("?")) return {RunMode::kSingleFile, command_tail};
  if (command_tail == "CDROM") return {RunMode::kCurrentDirectory, {}};
  return {RunMode::kUsage, {}};
}

}  // namespace kaplor::run
