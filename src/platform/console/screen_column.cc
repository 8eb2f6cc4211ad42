// Only TRULY host-independent code: the column arithmetic of the PC screen.
#include "platform/console/screen_column.h"

namespace kaplor::platform {

int ColumnAfter(int column, char c) {
  switch (c) {
    case '\n':
    case '\r': return 1;
    case '\b': return column > 1 ? column - 1 : 1;
    case '\a': return column;
    case '\t': column = ((column - 1) / 8 + 1) * 8 + 1; break;
    default: ++column; break;
  }
  return column > kScreenColumns ? 1 : column;
}

int ReachableColumn(int column) { return column < 1 ? 1 : (column > kScreenColumns ? kScreenColumns : column); }

}  // namespace kaplor::platform
