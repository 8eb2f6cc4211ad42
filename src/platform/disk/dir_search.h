// DOS directory search for ordinary files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/dos_disk.h"

namespace kaplor::platform {

// The names of the regular, non-hidden files (a symbolic link counts by what
// it points at; a name beginning with a dot is hidden) in the directory of a
// DOS file specification that match its last component, in the order the
// host directory holds them. Each name is the one the board's DOS sees
// (DosNameTable: a valid 8.3 name upper-cased, any other by its short
// name), matched as DOS matches it and reported once; an exact name that
// DOS would shorten is still found by itself, as a path finds it. A name is
// reported only where DOSBox opens a file by it (IsOpenableDosName: names
// with + or [ that it opens are, most names with bytes from 0x80 up are
// not); directories, devices, FIFOs and sockets never are. A missing directory gives no names, not an error; an
// unmapped drive throws "Device unavailable", a refused name "Bad file name".
// A complete search is remembered by the disk, so that opening the names
// found needs no second look at the host directory.
std::vector<std::string> SearchFiles(DosDisk& disk, std::string_view dos_spec);

// The first name SearchFiles would report, or the empty text.
std::string FindFirstFile(DosDisk& disk, std::string_view dos_spec);

// What SearchFiles reports, with the host directory it read and the host
// name of every entry that read gave (directory order, "." and ".." left
// out), so that a deletion finds every spelling of the names from the same
// read.
struct SearchWithEntries {
  std::vector<std::string> names;
  std::string host_directory;  // empty when the directory is missing
  std::vector<std::string> entries;
};
SearchWithEntries SearchFilesWithEntries(DosDisk& disk, std::string_view dos_spec);

}  // namespace kaplor::platform
