// DOS file numbers: which a run gives its files, and which it cannot.
#pragma once

namespace kaplor::platform {

// The file number the board's area catalogue (FILEAREA.DAT) is read through.
constexpr int kCatalogueSlot = 1;

// DOS file numbers are signed 16-bit and begin at 1; a larger one is no slot.
constexpr int kHighestSlot = 32767;

}  // namespace kaplor::platform
