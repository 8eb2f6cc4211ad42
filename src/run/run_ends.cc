/*
 * Ends a run by throwing RunEnd, with or without closing lines.
 */
#include "run/run_ends.h"

#include "run/console.h"

namespace kaplor::run {

void FinishRun(platform::PcConsole& console) {
  ShowClosingLines(console);
  EndRun();
}

void EndRun() { throw RunEnd{}; }

}  // namespace kaplor::run
