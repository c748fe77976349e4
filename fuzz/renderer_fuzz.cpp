// Frames of any screen, drawn after any sequence of console calls.
//
// The first input byte picks the terminal: bit 0 24-bit colour, bits 1-2
// its width (80, 81, 100 or 132 columns), bits 3-4 its height (25, 26, 30
// or 40 rows), and what its terminfo entry says: bit 5 eight colours, bit 6
// erases in the background colour, bit 7 autowrap that cannot be turned off
// (the model then wraps at once). Bits 0-1 of the next byte, which also
// begins the script, pick its character set (UTF-8, ISO-8859-1,
// ISO-8859-15, ASCII), and bit 2 whether it repeats glyphs (REP). The
// rest is a script of console calls (see consolescript.h) made on a
// virtual screen. At every "show", and at the end, the
// renderer's frame is replayed into the terminal model: it must hold
// nothing but the renderer's own sequences and glyphs, and leave the
// terminal showing exactly the virtual screen, cursor included, with
// blanks in the default colours right of it. The terminal can change under
// the program between frames: a too-small notice, or a shell that leaves
// it holding anything at all (off UTF-8, line drawing on too).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "consolescript.h"
#include "platform/core/renderer.h"
#include "platform/core/screen.h"
#include "tests/support/termmodel.h"

namespace {

[[noreturn]] void finding(const std::string &what, const std::string &frame) {
  std::fprintf(stderr, "renderer: %s\nframe (%zu bytes):", what.c_str(), frame.size());
  for (unsigned char b : frame) std::fprintf(stderr, b >= 0x20 && b < 0x7f ? "%c" : "\\x%02x", b);
  std::fprintf(stderr, "\n");
  std::abort();
}

// Frames shown in one run, beside the last: each costs the renderer a
// search over every way rows may have moved, so a few keep runs quick.
constexpr int maxframes = 8;

struct display {
  platform::screen s;
  platform::termview shown;
  platformtest::termmodel term;
  platform::renderoptions options;
  int frames = 0;
};

// A renderer that can be told the terminal's width is told it; one that
// can't never writes past column 80.
template <typename options>
void tellwidth(options &o, int columns) {
  if constexpr (requires { o.columns; }) o.columns = columns;
}

void showframe(display &d) {
  std::string frame = platform::renderframe(d.s, d.shown, d.options);
  platformtest::replay(d.term, frame);
  std::string difference = platformtest::screendifference(d.term, d.s);
  if (!difference.empty()) finding(difference, frame);
}

// What a shell, or anything else run on the terminal, may leave there.
void scrambleterminal(platformtest::termmodel &term, int seed) {
  for (std::size_t i = 0; i < term.cells.size(); ++i)
    term.cells[i] = platformtest::termcell{static_cast<char32_t>('!' + (seed + i) % 90), seed % 16, seed / 16 % 8};
  term.x = term.y = 0;
  term.fg = (seed + 3) % 16;
  term.bg = (seed + 5) % 8;
  term.linedrawing = term.characters != platform::charset::utf8 && seed / 2 % 2 == 0;
}

void upset(display &d, int how) {
  if (how & 1) {
    std::string notice = platform::rendertoosmall(how % 80, how % 25, d.shown);
    platformtest::replay(d.term, notice);
    if (!d.term.fault.empty()) finding("the too-small notice: " + d.term.fault, notice);
  } else {
    d.shown.valid = false;
    scrambleterminal(d.term, how);
  }
}

void perform(display &d, const fuzzscript::step &step) {
  using fuzzscript::call;
  switch (step.kind) {
    case call::window: platform::setwindow(d.s, step.args[0], step.args[1], step.args[2], step.args[3]); break;
    case call::textcolor: platform::setforeground(d.s, step.args[0]); break;
    case call::textbackground: platform::setbackground(d.s, step.args[0]); break;
    case call::clrscr: platform::clearwindow(d.s); break;
    case call::text:
    case call::character:
    case call::run:
    case call::standardoutput: platform::putstring(d.s, step.text); break;
    case call::show:
      if (d.frames++ < maxframes) showframe(d);
      break;
    case call::upset: upset(d, step.args[0]); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  display d;
  constexpr int widths[4] = {80, 81, 100, 132}, heights[4] = {25, 26, 30, 40};
  d.options.truecolor = data[0] & 1;
  d.term.cols = widths[data[0] >> 1 & 3];
  tellwidth(d.options, d.term.cols);
  d.term.rows = d.options.rows = heights[data[0] >> 3 & 3];
  d.options.brightasbold = data[0] & 0x20;
  d.term.colours = d.options.brightasbold ? 8 : 16;
  d.options.backgrounderase = d.term.backgrounderase = data[0] & 0x40;
  d.options.autowrapstays = d.options.insertcharacters = data[0] & 0x80;
  d.term.autowrapfixed = d.term.wrapsatonce = d.options.autowrapstays;
  if (size > 1) d.options.characters = d.term.characters = static_cast<platform::charset>(data[1] & 3);
  if (size > 1) d.options.repeatglyphs = d.term.repeats = data[1] & 4;
  fuzzscript::reader r{data + 1, size - 1};
  while (!r.done()) perform(d, fuzzscript::next(r));
  showframe(d);
  return 0;
}
