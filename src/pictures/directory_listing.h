// The sorted list of one directory's pictures.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/dos_file_services.h"

namespace kaplor::pictures {

// Bare names as the directory search reports them, in ascending order of
// their unsigned byte values. Not capped at the 32,767 names a 16-bit count
// could hold: every matching file of a directory is listed.
using FileList = std::vector<std::string>;

// Whether a sorts after b: bytes compared as unsigned values over the
// shorter length, then the shorter text first.
bool NameGreater(std::string_view a, std::string_view b);

// Into ascending order. The names of one directory are distinct texts, so
// every correct sort gives this order; this one takes n log n comparisons
// where an exchange sort of a large directory in its on-disk order took
// many passes.
void SortFileList(FileList& names);

// The names of the ordinary files matching a DOS file specification, sorted.
// A missing directory gives an empty list.
FileList CollectFiles(platform::DosFileServices& files, std::string_view file_spec);

}  // namespace kaplor::pictures
