// The plan read in turn: what every plan's reader must give, with nothing
// done ahead.
#include "platform/disk/planned_reads.h"

#include <cstddef>
#include <optional>
#include <string>

#include "platform/dos/dos_error.h"

namespace kaplor::platform {

std::string InTurnReads::PathOf(std::size_t position) const {
  if (!plan_ || position >= plan_->names->size()) {
    throw DosFailure(DosError::kIllegalFunctionCall, DosOperation::kOpenRead);
  }
  return plan_->directory + (*plan_->names)[position];
}

OpenOutcome InTurnReads::OpenPlanned(int slot, std::size_t position) {
  return files_.OpenForReading(slot, PathOf(position));
}

std::optional<std::string> InTurnReads::TakeWorked(std::size_t position) {
  static_cast<void>(PathOf(position));
  return std::nullopt;
}

}  // namespace kaplor::platform
