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

#include "consolescript.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "tests/support/testing.h"

namespace {

using platform::screen;

[[noreturn]] void finding(const std::string &what, const screen &s) {
  std::fprintf(stderr, "console: %s (window %d,%d-%d,%d, cursor %d,%d, attribute 0x%02x)\n", what.c_str(),
               s.left, s.top, s.right, s.bottom, s.x, s.y, s.attr);
  std::abort();
}

bool inwindow(const screen &s, int col, int row) {
  return col >= s.left && col <= s.right && row >= s.top && row <= s.bottom;
}

// Columns from..to of a row hold the same cells on both screens.
bool samecells(const screen &a, const screen &b, int row, int from, int to) {
  if (from > to) return true;
  return std::memcmp(&a.at(from, row), &b.at(from, row), sizeof(platform::cell) * (to - from + 1)) == 0;
}

bool fits(int left, int top, int right, int bottom) {
  return 1 <= left && left <= right && right <= platform::screencols && 1 <= top && top <= bottom &&
         bottom <= platform::screenrows;
}

void checkstate(const screen &before, const screen &after) {
  if (!fits(after.left, after.top, after.right, after.bottom)) finding("window off the screen", after);
  if (!inwindow(after, after.x, after.y)) finding("cursor outside the window", after);
  if (after.attr >> 4 > 7) finding("background outside 0-7", after);
  // Output and clearing stay in the window they were made in.
  for (int row = 1; row <= platform::screenrows; ++row) {
    bool crosses = row >= before.top && row <= before.bottom;
    if (!samecells(before, after, row, 1, crosses ? before.left - 1 : platform::screencols) ||
        (crosses && !samecells(before, after, row, before.right + 1, platform::screencols)))
      finding("a cell of row " + std::to_string(row) + " outside the window changed", after);
  }
}

void checkwindow(const fuzzscript::step &step, const screen &before, const screen &after) {
  const int *a = step.args;
  bool changed = after.left != before.left || after.top != before.top || after.right != before.right ||
                 after.bottom != before.bottom;
  if (fits(a[0], a[1], a[2], a[3])) {
    if (after.left != a[0] || after.top != a[1] || after.right != a[2] || after.bottom != a[3])
      finding("a window on the screen was not taken", after);
    if (after.x != a[0] || after.y != a[1]) finding("a new window's cursor is not at its top-left", after);
  } else if (changed || after.x != before.x || after.y != before.y) {
    finding("a window off the screen was not ignored", after);
  }
}

void checkclear(const screen &after) {
  for (int row = after.top; row <= after.bottom; ++row)
    for (int col = after.left; col <= after.right; ++col)
      if (!(after.at(col, row) == platform::cell{' ', after.attr})) finding("the clear left a cell", after);
  if (after.x != after.left || after.y != after.top) finding("the clear left the cursor off the top-left", after);
}

void perform(const fuzzscript::step &step) {
  using fuzzscript::call;
  switch (step.kind) {
    case call::window: window(step.args[0], step.args[1], step.args[2], step.args[3]); break;
    case call::textcolor: textcolor(step.args[0]); break;
    case call::textbackground: textbackground(step.args[0]); break;
    case call::clrscr: clrscr(); break;
    case call::text:
    case call::run: cprintf("%s", step.text.c_str()); break;
    case call::character: cprintf("%c", step.text[0]); break;
    case call::standardoutput: dos::printf("%s", step.text.c_str()); break;
    case call::show:
    case call::upset: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  platformtest::reset();
  fuzzscript::reader r{data, size};
  while (!r.done()) {
    fuzzscript::step step = fuzzscript::next(r);
    screen before = platformtest::screen();
    perform(step);
    const screen &after = platformtest::screen();
    checkstate(before, after);
    if (step.kind == fuzzscript::call::window) checkwindow(step, before, after);
    if (step.kind == fuzzscript::call::clrscr) checkclear(after);
    if (step.kind == fuzzscript::call::textcolor && after.attr >> 4 != before.attr >> 4)
      finding("textcolor changed the background", after);
    if (step.kind == fuzzscript::call::textbackground && (after.attr & 0x0f) != (before.attr & 0x0f))
      finding("textbackground changed the foreground", after);
  }
  return 0;
}
