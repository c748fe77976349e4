// Core layer: the frame that fits the room the link's pace leaves.
#include "core/pacedframe.h"

#include <algorithm>
#include <utility>

namespace platform {

namespace {

bool row_differs(const Screen &next, const TermView &shown, int row) {
  auto from = next.cells.begin() + (row - 1) * screen_cols;
  return !std::equal(from, from + screen_cols, shown.cells.begin() + (row - 1) * screen_cols);
}

// The frame that brings the terminal to the first `rows` rows of `next`,
// the rest left as the terminal shows them. The cursor waits at the
// start of the next row, where the next piece begins.
std::string render_rows(const Screen &next, const TermView &shown, const RenderOptions &options,
                        int rows, TermView &after) {
  Screen part;
  part.cells = shown.cells;
  std::copy_n(next.cells.begin(), rows * screen_cols, part.cells.begin());
  part.x = 1;
  part.y = rows + 1;
  after = shown;
  return render_frame(part, after, options);
}

}  // namespace

std::string render_within(const Screen &next, TermView &shown, const RenderOptions &options,
                          long long room, bool &cut) {
  cut = false;
  // Unpaced, or a full redraw, which must go whole: no copies to try with.
  if (room < 0 || !shown.valid) return render_frame(next, shown, options);
  TermView after = shown;
  std::string whole = render_frame(next, after, options);
  if (static_cast<long long>(whole.size()) <= room) {
    shown = after;
    return whole;
  }
  // The rows past a shorter terminal's last are never drawn, and the cut
  // must leave the cursor on the terminal: on a row past its last, the
  // move there from its last row would scroll it, or stop short of where
  // `shown` has it.
  const int bottom = std::min(options.rows, screen_rows);
  int first = 1, last = bottom;
  while (first < bottom && !row_differs(next, shown, first)) ++first;
  while (last > first && !row_differs(next, shown, last)) --last;
  if (first == last) {  // one row, or only the cursor: nothing to leave
    shown = after;
    return whole;
  }
  std::string best = render_rows(next, shown, options, first, after);
  TermView best_after = after;
  for (int low = first + 1, high = last - 1; low <= high;) {
    int rows = (low + high) / 2;
    std::string frame = render_rows(next, shown, options, rows, after);
    if (static_cast<long long>(frame.size()) > room) {
      high = rows - 1;
      continue;
    }
    best = std::move(frame);
    best_after = after;
    low = rows + 1;
  }
  shown = best_after;
  cut = true;
  return best;
}

}  // namespace platform
