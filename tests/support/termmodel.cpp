#include "tests/support/termmodel.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <tuple>

#include "core/cp437.h"

namespace platform_test {

namespace {

using platform::screen_cols;
using platform::screen_rows;

// The terminal numbers its eight colours red first, DOS blue first; the
// mapping is its own inverse.
constexpr int dos_from_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The sixteen colours of the PC's text mode, as 24-bit colour asks for them.
constexpr unsigned text_palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

std::string hex_byte(unsigned char b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", b);
  return text;
}

std::string code_point(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// The glyph of every code page 437 byte, looked up once.
const std::array<char32_t, 256> &glyphs() {
  static const std::array<char32_t, 256> table = [] {
    std::array<char32_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = platform::cp437_to_unicode(static_cast<unsigned char>(b));
    return t;
  }();
  return table;
}

bool is_glyph(char32_t c) {
  static const std::vector<char32_t> sorted = [] {
    std::vector<char32_t> all(glyphs().begin(), glyphs().end());
    std::sort(all.begin(), all.end());
    return all;
  }();
  if (c >= 0x20 && c < 0x7f) return true;
  return std::binary_search(sorted.begin(), sorted.end(), c);
}

// The DEC special graphics set, bytes 0x5F-0x7E, as xterm shows it.
constexpr char32_t dec_graphics[32] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

// What the byte shows on a terminal of an 8-bit set or ASCII; 0 for a
// byte that is no character there.
char32_t eight_bit_char(platform::Charset set, bool line_drawing, unsigned char b) {
  if (b >= 0x5F && b <= 0x7E && line_drawing) return dec_graphics[b - 0x5F];
  if (b < 0x80) return b;
  // The 8-bit set's characters are those the test read through the C
  // library's conversion (tests/support/charsets.h).
  return b < 0xA0 ? 0 : platform::character_of(set, b);
}

void prepare(TermModel &term) {
  std::size_t size = static_cast<std::size_t>(term.cols) * static_cast<std::size_t>(term.rows);
  if (term.cells.size() != size) term.cells.assign(size, TermCell{});
}

TermCell &cell_at(TermModel &term, int col, int row) {
  return term.cells[static_cast<std::size_t>((row - 1) * term.cols + (col - 1))];
}

TermCell blank(const TermModel &term) {
  return TermCell{U' ', -1, term.background_erase ? term.bg : -1};
}

// "12;3" -> {12, 3}; nothing when a field is empty or not a number.
std::optional<std::vector<int>> numbers(std::string_view text) {
  std::vector<int> out;
  if (text.empty()) return out;
  int value = -1;
  for (char c : text) {
    if (c == ';') {
      if (value < 0) return std::nullopt;
      out.push_back(value);
      value = -1;
    } else if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 9999) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (value < 0) return std::nullopt;
  out.push_back(value);
  return out;
}

// 38;2;r;g;b or 48;2;r;g;b from `at`: the palette colour, or -1.
int true_colour(const std::vector<int> &p, std::size_t at) {
  if (at + 4 >= p.size() || p[at + 1] != 2) return -1;
  for (std::size_t i = at + 2; i <= at + 4; ++i)
    if (p[i] > 255) return -1;
  unsigned rgb = static_cast<unsigned>(p[at + 2] << 16 | p[at + 3] << 8 | p[at + 4]);
  for (int colour = 0; colour < 16; ++colour)
    if (text_palette[colour] == rgb) return colour;
  return -1;
}

bool select_colours(TermModel &term, const std::vector<int> &p) {
  if (p.empty()) return false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    int n = p[i];
    if (n == 0) {
      term.fg = term.bg = -1;
      term.bold = false;
    } else if (n == 1 && term.colours < 16) {  // bold only where it stands for bright
      term.bold = true;
    } else if (n >= 30 && n <= 37) {
      term.fg = dos_from_ansi[n - 30];
    } else if (n >= 90 && n <= 97 && term.colours >= 16) {
      term.fg = 8 + dos_from_ansi[n - 90];
    } else if (n >= 40 && n <= 47) {
      term.bg = dos_from_ansi[n - 40];
    } else if (n == 38 || n == 48) {
      int colour = true_colour(p, i);
      if (colour < 0 || (n == 48 && colour > 7)) return false;
      (n == 38 ? term.fg : term.bg) = colour;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

bool known(const TermModel &term) { return term.x > 0 && term.y > 0; }

// Rows top..bottom of the terminal move by `amount` (up when positive);
// the rows that come in are blank in the current colours.
void move_rows(TermModel &term, int top, int bottom, int amount) {
  std::vector<TermCell> old = term.cells;
  for (int row = top; row <= bottom; ++row) {
    int from = row + amount;
    for (int col = 1; col <= term.cols; ++col)
      cell_at(term, col, row) =
          from >= top && from <= bottom
              ? old[static_cast<std::size_t>((from - 1) * term.cols + (col - 1))]
              : blank(term);
  }
}

// The last row of the scrolling region, which only a model that takes any
// sequence ever narrows.
int region_bottom(const TermModel &term) {
  return term.bottom < 1 || term.bottom > term.rows ? term.rows : term.bottom;
}

// One row down; on the region's bottom row the region scrolls up.
void index(TermModel &term) {
  if (term.y == 0) return;
  if (term.y == region_bottom(term)) {
    move_rows(term, term.top, region_bottom(term), 1);
  } else if (term.y < term.rows) {
    ++term.y;
  }
}

void reverse_index(TermModel &term) {
  if (term.y == 0) return;
  if (term.y == term.top) {
    move_rows(term, term.top, region_bottom(term), -1);
  } else if (term.y > 1) {
    --term.y;
  }
}

// A glyph at the cursor, which moves on as autowrap has it.
void put_glyph(TermModel &term, char32_t c) {
  if (term.wrap_pending) {  // the glyph goes to the start of the next row
    term.wrap_pending = false;
    term.x = 1;
    index(term);
  }
  bool wraps = term.autowrap || term.autowrap_fixed;
  // Bold brightens the eight colours.
  int fg = term.bold && term.fg >= 0 && term.fg < 8 ? term.fg + 8 : term.fg;
  cell_at(term, term.x, term.y) = TermCell{c, fg, term.bg};
  // A repeat of the last column's glyph would go past the row's end, where
  // terminals differ (wrap, or stay on the last column): it is refused.
  term.last_glyph = term.x < term.cols ? c : 0;
  if (term.x < term.cols) {
    ++term.x;
  } else if (wraps && term.wraps_at_once) {
    term.x = 1;
    index(term);
  } else {
    term.wrap_pending = wraps;
  }
}

// REP: the glyph just written, `n` times more. Refused after anything but
// a glyph, where it would go past the row's end, and in UTF-8, where
// terminals that take an entry with rep may not know it (mosh).
bool repeat(TermModel &term, int n) {
  char32_t c = term.last_glyph;
  if (!term.repeats || term.characters == platform::Charset::utf8) return false;
  if (c == 0 || !known(term) || term.x + n - 1 > term.cols) return false;
  for (int i = 0; i < n; ++i) put_glyph(term, c);
  return true;
}

// A count parameter: absent means 1, and so does 0.
std::optional<int> count_of(const std::vector<int> &p) {
  if (p.size() > 1) return std::nullopt;
  return p.empty() || p[0] == 0 ? 1 : p[0];
}

// The sequence ESC [ `parameters` `final_byte`; false when not accepted.
// Moves that would leave the terminal are refused rather than clamped: the
// renderer, which knows where the cursor is, never asks for one.
bool control(TermModel &term, std::string_view parameters, char final_byte) {
  std::optional<std::vector<int>> p = numbers(parameters);
  if (!p) return false;
  switch (final_byte) {
    case 'H': {
      int row = p->empty() ? 1 : (*p)[0];
      int col = p->size() < 2 ? 1 : (*p)[1];
      if (p->size() > 2 || row < 1 || row > term.rows || col < 1 || col > term.cols) return false;
      term.x = col;
      term.y = row;
      return true;
    }
    case 'G':
      if (p->size() != 1 || term.y == 0 || (*p)[0] < 1 || (*p)[0] > term.cols) return false;
      term.x = (*p)[0];
      return true;
    case 'A':
    case 'B':
    case 'C':
    case 'D': {
      std::optional<int> n = count_of(*p);
      if (!n || !known(term)) return false;
      int &coordinate = final_byte == 'A' || final_byte == 'B' ? term.y : term.x;
      int limit = final_byte == 'A' || final_byte == 'B' ? term.rows : term.cols;
      coordinate += final_byte == 'A' || final_byte == 'D' ? -*n : *n;
      return coordinate >= 1 && coordinate <= limit;
    }
    case 'X': {
      std::optional<int> n = count_of(*p);
      if (!n || !known(term)) return false;
      for (int col = term.x; col < term.x + *n && col <= term.cols; ++col)
        cell_at(term, col, term.y) = blank(term);
      return true;
    }
    case '@': {
      std::optional<int> n = count_of(*p);
      if (!n || !known(term)) return false;
      for (int col = term.cols; col >= term.x; --col)
        cell_at(term, col, term.y) =
            col - *n >= term.x ? cell_at(term, col - *n, term.y) : blank(term);
      return true;
    }
    case 'M':
    case 'L': {
      std::optional<int> n = count_of(*p);
      if (!n || term.y == 0) return false;
      move_rows(term, term.y, term.rows, final_byte == 'M' ? *n : -*n);
      term.x = 1;
      return true;
    }
    case 'J':
      if (*p != std::vector<int>{2}) return false;
      std::fill(term.cells.begin(), term.cells.end(), blank(term));
      return true;
    case 'm': return select_colours(term, *p);
    case 'b': {
      std::optional<int> n = count_of(*p);
      return n && repeat(term, *n);
    }
    case 'r':  // the scrolling region back to the whole terminal; the cursor goes home
      if (!p->empty()) return false;
      term.x = term.y = 1;
      return true;
    default: return false;
  }
}

// The UTF-8 character at the front of `bytes` and its length; length 0
// when the bytes are no well-formed character of at most three bytes.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view bytes) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(0);
  std::size_t length = lead < 0x80                    ? 1
                       : lead >= 0xc2 && lead <= 0xdf ? 2
                       : lead >= 0xe0 && lead <= 0xef ? 3
                                                      : 0;
  if (length == 0 || bytes.size() < length) return {0, 0};
  char32_t c = length == 1 ? lead : lead & (length == 2 ? 0x1f : 0x0f);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return {0, 0};
    c = c << 6 | (byte(i) & 0x3f);
  }
  bool overlong = length == 3 && c < 0x800;
  bool surrogate = c >= 0xd800 && c <= 0xdfff;
  if (overlong || surrogate) return {0, 0};
  return {c, length};
}

void refuse(TermModel &term, std::string_view bytes, std::size_t at, std::size_t length,
            const std::string &why) {
  std::string shown;
  for (std::size_t i = at; i < at + length && i < bytes.size(); ++i) {
    if (i > at) shown += ' ';
    shown += hex_byte(static_cast<unsigned char>(bytes[i]));
  }
  term.fault = why + " at byte " + std::to_string(at) + ": " + shown;
}

// ESC and what follows it at `at`: the length taken, 0 when refused.
std::size_t escape(TermModel &term, std::string_view bytes, std::size_t at) {
  if (at + 1 >= bytes.size()) {
    refuse(term, bytes, at, 1, "unfinished escape");
    return 0;
  }
  char next = bytes[at + 1];
  term.wrap_pending = false;
  char32_t last = term.last_glyph;  // for a repeat
  term.last_glyph = 0;
  if (next == 'D' || next == 'E' || next == 'M') {
    if (next == 'E') term.x = 1;
    if (next == 'M') {
      reverse_index(term);
    } else {
      index(term);
    }
    return 2;
  }
  if (next == '(' && at + 2 < bytes.size() && (bytes[at + 2] == '0' || bytes[at + 2] == 'B')) {
    if (term.characters == platform::Charset::utf8) {
      refuse(term, bytes, at, 3, "a set switched on a UTF-8 terminal");
      return 0;
    }
    term.line_drawing = bytes[at + 2] == '0';
    return 3;
  }
  if (next != '[') {
    refuse(term, bytes, at, 2, "escape the renderer never sends");
    return 0;
  }
  if (bytes.substr(at, 5) == "\x1b[?7h" || bytes.substr(at, 5) == "\x1b[?7l") {
    term.autowrap = bytes[at + 4] == 'h';
    return 5;
  }
  std::size_t end = at + 2;
  while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';'))
    ++end;
  if (end >= bytes.size()) {
    refuse(term, bytes, at, end - at, "unfinished sequence");
    return 0;
  }
  bool repeating = bytes[end] == 'b';
  if (repeating) term.last_glyph = last;
  if (!control(term, bytes.substr(at + 2, end - at - 2), bytes[end])) {
    refuse(term, bytes, at, end + 1 - at,
           repeating ? "a repeat but straight after a glyph within the row"
                     : "sequence the renderer never sends");
    return 0;
  }
  term.last_glyph = 0;
  return end + 1 - at;
}

// ---- a terminal that takes any sequence ----

// The numbers of a control sequence's parameters: an empty or foreign
// field counts as 0.
std::vector<int> loose_numbers(std::string_view text) {
  std::vector<int> out;
  if (text.empty()) return out;
  int value = 0;
  for (char c : text) {
    if (c == ';' || c == ':') {
      out.push_back(value);
      value = 0;
    } else if (c >= '0' && c <= '9' && value < 100000) {
      value = value * 10 + (c - '0');
    }
  }
  out.push_back(value);
  return out;
}

int clamped(int value, int low, int high) { return std::min(std::max(value, low), high); }

void erase_cells(TermModel &term, int row, int from, int to) {
  for (int col = std::max(from, 1); col <= std::min(to, term.cols); ++col)
    cell_at(term, col, row) = blank(term);
}

// The colours any program may select; what the model does not keep (other
// attributes, colours past the sixteen) changes nothing.
void select_any_colours(TermModel &term, const std::vector<int> &p) {
  if (p.empty()) {
    term.fg = term.bg = -1;
    term.bold = false;
    return;
  }
  for (std::size_t i = 0; i < p.size(); ++i) {
    int n = p[i];
    if (n == 0) {
      term.fg = term.bg = -1;
      term.bold = false;
    } else if (n == 1) {
      term.bold = term.colours < 16;
    } else if (n == 22) {
      term.bold = false;
    } else if (n >= 30 && n <= 37) {
      term.fg = dos_from_ansi[n - 30];
    } else if (n >= 90 && n <= 97) {
      term.fg = 8 + dos_from_ansi[n - 90];
    } else if (n >= 40 && n <= 47) {
      term.bg = dos_from_ansi[n - 40];
    } else if (n >= 100 && n <= 107) {
      term.bg = 8 + dos_from_ansi[n - 100];
    } else if (n == 39) {
      term.fg = -1;
    } else if (n == 49) {
      term.bg = -1;
    } else if ((n == 38 || n == 48) && i + 1 < p.size()) {
      int &target = n == 38 ? term.fg : term.bg;
      if (p[i + 1] == 5 && i + 2 < p.size()) {
        if (p[i + 2] < 16) target = (p[i + 2] & 8) + dos_from_ansi[p[i + 2] & 7];
        i += 2;
      } else if (p[i + 1] == 2) {
        int colour = true_colour(p, i);
        if (colour >= 0) target = colour;
        i += 4;
      } else {
        i = p.size();
      }
    }
  }
}

// The cursor saved (`save`) or put back where it was saved.
void save_cursor(TermModel &term, bool save) {
  if (save) {
    term.saved_x = term.x;
    term.saved_y = term.y;
  } else {
    term.x = term.saved_x;
    term.y = term.saved_y;
  }
}

// The alternate screen on or off (modes 47, 1047 and 1049, which also
// saves and restores the cursor).
void switch_screen(TermModel &term, int mode, bool on) {
  if (on) {
    if (mode == 1049) save_cursor(term, true);
    if (!term.alternate) {
      term.other_cells.resize(term.cells.size());
      std::swap(term.cells, term.other_cells);
      term.alternate = true;
    }
    std::fill(term.cells.begin(), term.cells.end(), blank(term));
    return;
  }
  if (term.alternate) {
    std::swap(term.cells, term.other_cells);
    term.alternate = false;
  }
  if (mode == 1049) save_cursor(term, false);
}

void set_any_mode(TermModel &term, const std::vector<int> &p, bool on) {
  for (int mode : p) {
    if (mode == 7) {
      term.autowrap = on;
      term.wrap_pending = term.wrap_pending && on;
    } else if (mode == 47 || mode == 1047 || mode == 1049) {
      switch_screen(term, mode, on);
    }
  }
}

void reset_any(TermModel &term) {
  std::fill(term.cells.begin(), term.cells.end(), TermCell{U' ', -1, -1});
  term.alternate = false;
  term.other_cells.clear();
  term.x = term.y = term.saved_x = term.saved_y = 1;
  term.top = 1;
  term.bottom = 0;
  term.fg = term.bg = -1;
  term.bold = term.wrap_pending = false;
  term.autowrap = true;
}

// ESC [ `body` `final_byte` where any sequence is taken. `last` is the
// glyph written just before, which REP repeats.
void any_control(TermModel &term, std::string_view body, char final_byte, char32_t last) {
  bool is_private = !body.empty() && (body[0] == '?' || body[0] == '>' || body[0] == '=');
  std::vector<int> p = loose_numbers(is_private ? body.substr(1) : body);
  auto arg = [&](std::size_t k, int fallback = 1) {
    return p.size() > k && p[k] != 0 ? p[k] : fallback;
  };
  if (is_private) {
    if (final_byte == 'h' || final_byte == 'l') set_any_mode(term, p, final_byte == 'h');
    return;
  }
  if (final_byte != 'm' && final_byte != 'n' && final_byte != 't') term.wrap_pending = false;
  int bottom = region_bottom(term);
  switch (final_byte) {
    case 'b':
      if (last == 0) return;  // as tmux has it: after anything but a glyph, nothing
      for (int i = 0; i < arg(0); ++i) put_glyph(term, last);
      term.last_glyph = 0;  // a repeat is not repeated again
      return;
    case 'H':
    case 'f':
      term.y = clamped(arg(0), 1, term.rows);
      term.x = clamped(arg(1), 1, term.cols);
      return;
    case 'A': term.y = std::max(term.y - arg(0), 1); return;
    case 'B':
    case 'e': term.y = std::min(term.y + arg(0), term.rows); return;
    case 'C':
    case 'a': term.x = std::min(term.x + arg(0), term.cols); return;
    case 'D': term.x = std::max(term.x - arg(0), 1); return;
    case 'G':
    case '`': term.x = clamped(arg(0), 1, term.cols); return;
    case 'd': term.y = clamped(arg(0), 1, term.rows); return;
    case 'J': {
      int how = arg(0, 0);
      if (how == 0 || how == 1) {
        for (int row = how == 0 ? term.y + 1 : 1; row <= (how == 0 ? term.rows : term.y - 1); ++row)
          erase_cells(term, row, 1, term.cols);
        erase_cells(term, term.y, how == 0 ? term.x : 1, how == 0 ? term.cols : term.x);
      } else if (how == 2 || how == 3) {
        std::fill(term.cells.begin(), term.cells.end(), blank(term));
      }
      return;
    }
    case 'K': {
      int how = arg(0, 0);
      if (how <= 2) erase_cells(term, term.y, how == 0 ? term.x : 1, how == 1 ? term.x : term.cols);
      return;
    }
    case 'X': erase_cells(term, term.y, term.x, term.x + arg(0) - 1); return;
    case 'P':
    case '@': {
      int n = std::min(arg(0), term.cols - term.x + 1);
      if (final_byte == 'P') {
        for (int col = term.x; col <= term.cols; ++col)
          cell_at(term, col, term.y) =
              col + n <= term.cols ? cell_at(term, col + n, term.y) : blank(term);
      } else {
        for (int col = term.cols; col >= term.x; --col)
          cell_at(term, col, term.y) =
              col - n >= term.x ? cell_at(term, col - n, term.y) : blank(term);
      }
      return;
    }
    case 'L':
    case 'M':
      if (term.y < term.top || term.y > bottom) return;
      move_rows(term, term.y, bottom, final_byte == 'M' ? arg(0) : -arg(0));
      term.x = 1;
      return;
    case 'S': move_rows(term, term.top, bottom, arg(0)); return;
    case 'T': move_rows(term, term.top, bottom, -arg(0)); return;
    case 'r': {
      int top = arg(0), end = arg(1, term.rows);
      bool whole = top < 1 || end > term.rows || top >= end;
      term.top = whole ? 1 : top;
      term.bottom = whole ? 0 : end;
      term.x = term.y = 1;
      return;
    }
    case 'n':
      if (arg(0, 0) == 5) ++term.requests;
      return;
    case 's': save_cursor(term, true); return;
    case 'u': save_cursor(term, false); return;
    case 'm': select_any_colours(term, p); return;
    default: return;
  }
}

// ESC and what follows it at `at`, where any sequence is taken: the length
// taken, 0 when the bytes end before the sequence does.
std::size_t any_escape(TermModel &term, std::string_view bytes, std::size_t at) {
  if (at + 1 >= bytes.size()) return 0;
  char32_t last = term.last_glyph;
  term.last_glyph = 0;
  char next = bytes[at + 1];
  if (next == '[') {
    std::size_t end = at + 2;
    while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x3f) ++end;
    if (end >= bytes.size()) return 0;
    any_control(term, bytes.substr(at + 2, end - at - 2), bytes[end], last);
    return end + 1 - at;
  }
  if (next == ']') {  // an operating system command, to BEL or ST
    for (std::size_t i = at + 2; i < bytes.size(); ++i) {
      if (bytes[i] == '\a') return i + 1 - at;
      if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '\\') return i + 2 - at;
    }
    return 0;
  }
  if (next == '(' || next == ')' || next == '*' || next == '+')
    return at + 2 < bytes.size() ? 3 : 0;
  term.wrap_pending = false;
  switch (next) {
    case 'D': index(term); break;
    case 'E':
      term.x = 1;
      index(term);
      break;
    case 'M': reverse_index(term); break;
    case '7': save_cursor(term, true); break;
    case '8': save_cursor(term, false); break;
    case 'c': reset_any(term); break;
    default: break;  // keypad modes and the rest: nothing shown changes
  }
  return 2;
}

void replay_any(TermModel &term, std::string_view bytes) {
  if (!known(term)) {  // a fresh terminal
    term.x = term.y = 1;
    term.autowrap = true;
  }
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1b) {
      std::size_t used = any_escape(term, bytes, i);
      if (used == 0) return;  // cut short: nothing more to show
      i += used;
      continue;
    }
    if (b < 0x20 || b == 0x7f) {
      term.wrap_pending = false;
      term.last_glyph = 0;
      if (b == '\r') term.x = 1;
      if (b == '\n' || b == '\v' || b == '\f') index(term);
      if (b == '\b') term.x = std::max(term.x - 1, 1);
      if (b == '\t') term.x = std::min((term.x - 1) / 8 * 8 + 9, term.cols);
      ++i;
      continue;
    }
    char32_t c = b;
    std::size_t length = 1;
    if (term.characters == platform::Charset::utf8) {
      std::tie(c, length) = decode_utf8(bytes.substr(i));
      if (length == 0) {  // one replacement character for the bytes of one
        c = 0xFFFD;
        length = 1;
        while (i + length < bytes.size() && (bytes[i + length] & 0xC0) == 0x80) ++length;
      }
    } else {
      c = eight_bit_char(term.characters, term.line_drawing, b);
      if (c == 0) c = 0xFFFD;
    }
    put_glyph(term, c);
    term.last_glyph = c;
    i += length;
  }
}

}  // namespace

void replay(TermModel &term, std::string_view bytes) {
  prepare(term);
  if (term.takes_any) return replay_any(term, bytes);
  std::size_t i = 0;
  while (term.fault.empty() && i < bytes.size()) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1b) {
      i += escape(term, bytes, i);
      continue;
    }
    if (b == '\r' || b == '\b' || b == '\n') {
      term.wrap_pending = false;
      term.last_glyph = 0;
      if (b == '\r') term.x = term.x == 0 && term.y == 0 ? 0 : 1;
      if (b == '\b' && term.x > 1) --term.x;
      if (b == '\n') index(term);
      ++i;
      continue;
    }
    if (b < 0x20 || b == 0x7f) return refuse(term, bytes, i, 1, "control byte");
    char32_t c = 0;
    std::size_t length = 1;
    if (term.characters == platform::Charset::utf8) {
      std::tie(c, length) = decode_utf8(bytes.substr(i));
      if (length == 0) return refuse(term, bytes, i, 3, "malformed UTF-8");
      if (!is_glyph(c))
        return refuse(term, bytes, i, length,
                      "character " + code_point(c) + " no code page 437 byte shows");
    } else {
      c = eight_bit_char(term.characters, term.line_drawing, b);
      if (c == 0)
        return refuse(term, bytes, i, 1, b < 0xA0 ? "C1 control byte" : "byte above 0x7F in ASCII");
    }
    if (!known(term))
      return refuse(term, bytes, i, length, "glyph written where the cursor is unknown");
    put_glyph(term, c);
    // tmux repeats nothing after a glyph of more than one byte, or one
    // from 0x80 up, though its TERM may say it repeats: such a repeat is
    // refused.
    if (length > 1 || b >= 0x80) term.last_glyph = 0;
    i += length;
  }
}

char32_t glyph_shown(platform::Charset set, unsigned char byte) {
  if (set == platform::Charset::utf8) return glyphs()[byte];
  const platform::GlyphCode &g = platform::glyph_codes(set)[byte];
  return eight_bit_char(set, g.set == platform::GlyphSet::line_drawing,
                        static_cast<unsigned char>(g.bytes[0]));
}

const TermCell &shown_at(TermModel &term, int col, int row) {
  prepare(term);
  return cell_at(term, col, row);
}

std::string screen_difference(TermModel &term, const platform::Screen &s) {
  if (!term.fault.empty()) return "the terminal refused the bytes: " + term.fault;
  if (term.autowrap) return "autowrap left on";
  if (term.line_drawing) return "line drawing left on";
  prepare(term);
  auto where = [](int col, int row) {
    return "column " + std::to_string(col) + " row " + std::to_string(row);
  };
  for (int row = 1; row <= screen_rows && row <= term.rows; ++row) {
    for (int col = 1; col <= screen_cols && col <= term.cols; ++col) {
      const TermCell &shown = cell_at(term, col, row);
      const platform::Cell &want = s.at(col, row);
      char32_t glyph = glyph_shown(term.characters, want.ch);
      int fg = want.attr & 0x0f, bg = want.attr >> 4;
      // A blank shows its background only, but under the cursor.
      bool under_cursor = col == s.x && row == s.y;
      bool same_colours = shown.bg == bg && ((glyph == U' ' && !under_cursor) || shown.fg == fg);
      if (shown.glyph != glyph || !same_colours)
        return where(col, row) + ": terminal shows " + code_point(shown.glyph) + " in " +
               std::to_string(shown.fg) + " on " + std::to_string(shown.bg) +
               ", the screen holds byte " + hex_byte(want.ch) + " (" + code_point(glyph) + ") in " +
               std::to_string(fg) + " on " + std::to_string(bg);
    }
    for (int col = screen_cols + 1; col <= term.cols; ++col) {
      const TermCell &shown = cell_at(term, col, row);
      if (shown.glyph != U' ' || shown.bg != -1)
        return where(col, row) + ", right of the screen: terminal shows " +
               code_point(shown.glyph) + " on " + std::to_string(shown.bg) +
               ", not a blank in the default colours";
    }
  }
  if (term.x != s.x || term.y != s.y)
    return "cursor at " + where(term.x, term.y) + ", the screen's at " + where(s.x, s.y);
  return {};
}

}  // namespace platform_test
