/*
 * Strips blanks from both ends of a text in place; a text of blanks alone ends up empty.
 */
#include "door/dropfiles/drop_files.h"

namespace quorvane {

void TrimBlanks(ShortString& text) {
  int start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  text.EraseFront(start);
  int end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  text.Truncate(end);
}

}  // namespace quorvane
