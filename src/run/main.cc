#include <new>
#include <string>

#include "platform/command_processor.h"
#include "platform/dos_error.h"
#include "platform/dos_files.h"
#include "platform/pc_console.h"
#include "run/console.h"
#include "run/run_ends.h"
#include "run/run_modes.h"

namespace {

// A DOS command tail holds the arguments joined by one blank each.
std::string RawCommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail.push_back(' ');
    tail.append(argv[i]);
  }
  return tail;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kaplor;
  const auto console = platform::OpenPcConsole();
  const auto processor = platform::OpenHostCommandProcessor();
  platform::FileTable files;
  run::RunState state;
  run::RunContext context{*console, files, state, *processor};
  try {
    run::Run(context, RawCommandTail(argc, argv));
  } catch (const run::RunEnd&) {
    return 0;
  } catch (const platform::EndOfInput&) {
    return 0;
  } catch (const platform::DosFailure& failure) {
    files.CloseAll();
    run::ShowErrorReport(*console, failure);
    return 255;
  } catch (const std::bad_alloc&) {
    files.CloseAll();
    run::ShowErrorReport(*console, platform::DosFailure(platform::DosError::kOutOfMemory,
                                                         platform::DosOperation::kMemory));
    return 255;
  }
}
