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

#include "core/renderer.h"
#include "core/screen.h"
#include "fuzz/consolescript.h"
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
constexpr int max_frames = 8;

struct Display {
  platform::Screen s;
  platform::TermView shown;
  platform_test::TermModel term;
  platform::RenderOptions options;
  int frames = 0;
};

// A renderer that can be told the terminal's width is told it; one that
// can't never writes past column 80.
template <typename Options>
void tell_width(Options &o, int columns) {
  if constexpr (requires { o.columns; }) o.columns = columns;
}

void show_frame(Display &d) {
  std::string frame = platform::render_frame(d.s, d.shown, d.options);
  platform_test::replay(d.term, frame);
  std::string difference = platform_test::screen_difference(d.term, d.s);
  if (!difference.empty()) finding(difference, frame);
}

// What a shell, or anything else run on the terminal, may leave there.
void scramble_terminal(platform_test::TermModel &term, int seed) {
  for (std::size_t i = 0; i < term.cells.size(); ++i)
    term.cells[i] = platform_test::TermCell{static_cast<char32_t>('!' + (seed + i) % 90), seed % 16,
                                            seed / 16 % 8};
  term.x = term.y = 0;
  term.fg = (seed + 3) % 16;
  term.bg = (seed + 5) % 8;
  term.line_drawing = term.characters != platform::Charset::utf8 && seed / 2 % 2 == 0;
}

void upset(Display &d, int how) {
  if (how & 1) {
    std::string notice = platform::render_too_small(how % 80, how % 25, d.shown);
    platform_test::replay(d.term, notice);
    if (!d.term.fault.empty()) finding("the too-small notice: " + d.term.fault, notice);
  } else {
    d.shown.valid = false;
    scramble_terminal(d.term, how);
  }
}

void perform(Display &d, const fuzz_script::Step &step) {
  using fuzz_script::Call;
  switch (step.kind) {
    case Call::window:
      platform::select_window(d.s, step.args[0], step.args[1], step.args[2], step.args[3]);
      break;
    case Call::textcolor: platform::set_foreground_colour(d.s, step.args[0]); break;
    case Call::textbackground: platform::set_background_colour(d.s, step.args[0]); break;
    case Call::clrscr: platform::clear_window(d.s); break;
    case Call::text:
    case Call::character:
    case Call::run:
    case Call::standard_output: platform::put_string(d.s, step.text); break;
    case Call::show:
      if (d.frames++ < max_frames) show_frame(d);
      break;
    case Call::upset: upset(d, step.args[0]); break;
  }
}

}  // namespace

// The 8-bit set is ISO-8859-1's, whose characters are its bytes: the
// fuzzer has no locale to read one from.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  platform::CharacterMap latin1{};
  for (char32_t b = 0xA0; b < 0x100; ++b) latin1[b] = b;
  platform::use_eight_bit_set(latin1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  Display d;
  constexpr int widths[4] = {80, 81, 100, 132}, heights[4] = {25, 26, 30, 40};
  d.options.true_color = data[0] & 1;
  d.term.cols = widths[data[0] >> 1 & 3];
  tell_width(d.options, d.term.cols);
  d.term.rows = d.options.rows = heights[data[0] >> 3 & 3];
  d.options.bright_as_bold = data[0] & 0x20;
  d.term.colours = d.options.bright_as_bold ? 8 : 16;
  d.options.background_erase = d.term.background_erase = data[0] & 0x40;
  d.options.autowrap_stays = d.options.insert_characters = data[0] & 0x80;
  d.term.autowrap_fixed = d.term.wraps_at_once = d.options.autowrap_stays;
  if (size > 1)
    d.options.characters = d.term.characters = static_cast<platform::Charset>((data[1] & 3) % 3);
  if (size > 1) d.options.repeat_glyphs = d.term.repeats = data[1] & 4;
  fuzz_script::Reader r{data + 1, size - 1};
  while (!r.done()) perform(d, fuzz_script::next(r));
  show_frame(d);
  return 0;
}
