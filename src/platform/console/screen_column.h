// The cursor column of an 80-column PC screen, followed from what is written.
#pragma once

namespace kaplor::platform {

constexpr int kScreenColumns = 80;

// The 1-based column after writing c at `column`: CR and LF go to column 1,
// BS one back (never before 1), BEL nowhere, tab to the next stop of eight;
// a character written in column 80 sends the cursor to column 1 of the next
// row.
int ColumnAfter(int column, char c);

// A column a move can reach: 1 to 80.
int ReachableColumn(int column);

}  // namespace kaplor::platform
