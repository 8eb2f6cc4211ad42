// What the run modes share for the whole run.
#pragma once

#include <cstdint>
#include <string>

#include "bbs/file_area_catalogue.h"
#include "output/import_hand_off.h"

namespace kaplor::run {

// Unlike other fields, the run-wide state keeps the mixed-case names it has
// always had in this program (AreaNumber, MaxLineWidth).
struct RunState {
  // NOLINTBEGIN(readability-identifier-naming)
  std::string CommandTail;
  std::string NodeId;
  std::int16_t AreaNumber = 0;    // 1-based area being processed; 0 = none
  std::int16_t AreaCount = 0;     // records of FILEAREA.DAT
  std::int16_t MaxLineWidth = 0;  // widest line of the listing handed on
  // NOLINTEND(readability-identifier-naming)
  // The record of area AreaNumber as it was read at the area's turn: the
  // heading and the scan of its directories work on this one reading, so a
  // FILEAREA.DAT changed meanwhile changes nothing of the area under way.
  bbs::FileAreaRecord area_record{};
  // What the run did, for the closing line of an unattended run.
  std::string mode_name;       // "ALL", "A=" (the closing line adds the area), "file", "CDROM", "usage"
  int areas_taken = 0;         // active areas scanned
  int pictures_found = 0;      // names the directory searches gave
  int pictures_described = 0;  // pictures whose lines were written
  output::ImportTally imports;
};

}  // namespace kaplor::run
