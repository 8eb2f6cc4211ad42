// What the run modes share for the whole run.
#pragma once

#include <cstdint>
#include <string>

#include "output/import_hand_off.h"

namespace kaplor::run {

struct RunState {
  std::string CommandTail;
  std::string NodeId;
  std::int16_t AreaNumber = 0;    // 1-based area being processed; 0 = none
  std::int16_t AreaCount = 0;     // records of FILEAREA.DAT
  std::int16_t MaxLineWidth = 0;  // widest line of the listing handed on
  // What the run did, for the closing line of an unattended run.
  std::string ModeName;       // "ALL", "A=5", "file", "CDROM", "usage"
  int AreasTaken = 0;         // active areas scanned
  int PicturesFound = 0;      // names the directory searches gave
  int PicturesDescribed = 0;  // pictures whose lines were written
  output::ImportTally Imports;
};

}  // namespace kaplor::run
