// Any sequence of console calls (see consolescript.h), made through the
// console the programs use, with the keyboard and terminal scripted.
//
// After every call the window lies on the screen, the cursor inside it and
// the background within 0-7; no cell outside the window has changed. A
// window call takes a rectangle on the screen and puts the cursor at its
// top-left, and leaves everything as it was for any other rectangle; a
// clear blanks the window in the current colours. Each colour call sets
// its own half of the attribute only.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/consolescript.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "tests/support/testing.h"

namespace {

using platform::Screen;

[[noreturn]] void finding(const std::string &what, const Screen &s) {
  std::fprintf(stderr, "console: %s (window %d,%d-%d,%d, cursor %d,%d, attribute 0x%02x)\n",
               what.c_str(), s.left, s.top, s.right, s.bottom, s.x, s.y, s.attr);
  std::abort();
}

bool in_window(const Screen &s, int col, int row) {
  return col >= s.left && col <= s.right && row >= s.top && row <= s.bottom;
}

// Columns from..to of a row hold the same cells on both screens.
bool same_cells(const Screen &a, const Screen &b, int row, int from, int to) {
  if (from > to) return true;
  return std::memcmp(&a.at(from, row), &b.at(from, row),
                     sizeof(platform::Cell) * (to - from + 1)) == 0;
}

bool fits(int left, int top, int right, int bottom) {
  return 1 <= left && left <= right && right <= platform::screen_cols && 1 <= top &&
         top <= bottom && bottom <= platform::screen_rows;
}

void check_state(const Screen &before, const Screen &after) {
  if (!fits(after.left, after.top, after.right, after.bottom))
    finding("window off the screen", after);
  if (!in_window(after, after.x, after.y)) finding("cursor outside the window", after);
  if (after.attr >> 4 > 7) finding("background outside 0-7", after);
  // Output and clearing stay in the window they were made in.
  for (int row = 1; row <= platform::screen_rows; ++row) {
    bool crosses = row >= before.top && row <= before.bottom;
    if (!same_cells(before, after, row, 1, crosses ? before.left - 1 : platform::screen_cols) ||
        (crosses && !same_cells(before, after, row, before.right + 1, platform::screen_cols)))
      finding("a cell of row " + std::to_string(row) + " outside the window changed", after);
  }
}

void check_window(const fuzz_script::Step &step, const Screen &before, const Screen &after) {
  const int *a = step.args;
  bool changed = after.left != before.left || after.top != before.top ||
                 after.right != before.right || after.bottom != before.bottom;
  if (fits(a[0], a[1], a[2], a[3])) {
    if (after.left != a[0] || after.top != a[1] || after.right != a[2] || after.bottom != a[3])
      finding("a window on the screen was not taken", after);
    if (after.x != a[0] || after.y != a[1])
      finding("a new window's cursor is not at its top-left", after);
  } else if (changed || after.x != before.x || after.y != before.y) {
    finding("a window off the screen was not ignored", after);
  }
}

void check_clear(const Screen &after) {
  for (int row = after.top; row <= after.bottom; ++row)
    for (int col = after.left; col <= after.right; ++col)
      if (!(after.at(col, row) == platform::Cell{' ', after.attr}))
        finding("the clear left a cell", after);
  if (after.x != after.left || after.y != after.top)
    finding("the clear left the cursor off the top-left", after);
}

void perform(const fuzz_script::Step &step) {
  using fuzz_script::Call;
  switch (step.kind) {
    case Call::window: window(step.args[0], step.args[1], step.args[2], step.args[3]); break;
    case Call::textcolor: textcolor(step.args[0]); break;
    case Call::textbackground: textbackground(step.args[0]); break;
    case Call::clrscr: clrscr(); break;
    case Call::text:
    case Call::run: cprintf("%s", step.text.c_str()); break;
    case Call::character: cprintf("%c", step.text[0]); break;
    case Call::standard_output: dos::printf("%s", step.text.c_str()); break;
    case Call::show:
    case Call::upset: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  platform_test::reset();
  fuzz_script::Reader r{data, size};
  while (!r.done()) {
    fuzz_script::Step step = fuzz_script::next(r);
    Screen before = platform_test::screen();
    perform(step);
    const Screen &after = platform_test::screen();
    check_state(before, after);
    if (step.kind == fuzz_script::Call::window) check_window(step, before, after);
    if (step.kind == fuzz_script::Call::clrscr) check_clear(after);
    if (step.kind == fuzz_script::Call::textcolor && after.attr >> 4 != before.attr >> 4)
      finding("textcolor changed the background", after);
    if (step.kind == fuzz_script::Call::textbackground &&
        (after.attr & 0x0f) != (before.attr & 0x0f))
      finding("textbackground changed the foreground", after);
  }
  return 0;
}
