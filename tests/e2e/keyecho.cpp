// keyecho: the end-to-end suite's own program. It draws what the console
// tests read back (a framed blue screen, every glyph, every colour pair) and
// then echoes the codes of each key it gets, one numbered line per key, until
// 'q'. With --show FILE the bytes of FILE take the place of the glyph block,
// so that a test can write escape sequences to the console as plain data.
// With --log FILE each echo line goes to FILE too, for terminals whose
// screen a test cannot read back.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/runtime.h"
#include "terminal/session.h"

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

std::string frame_row(unsigned char left, unsigned char fill, unsigned char right) {
  return static_cast<char>(left) + std::string(78, static_cast<char>(fill)) +
         static_cast<char>(right);
}

// Rows 1-24 of the whole screen, each a run of exactly 80 characters, so the
// wrap carries the cursor from row to row without ever scrolling.
void draw_frame() {
  window(1, 1, 80, 25);
  textcolor(15);
  textbackground(1);
  clrscr();
  std::string top = frame_row(201, 205, 187);
  top.replace(2, 9, " keyecho ");
  cprintf("%s", top.c_str());
  for (int row = 2; row <= 23; ++row) cprintf("%s", frame_row(186, ' ', 186).c_str());
  cprintf("%s", frame_row(200, 205, 188).c_str());
  textcolor(0);
  textbackground(7);
  cprintf(" q quits ");
}

// Bytes 7, 8, 10 and 13 move the cursor when written, so their glyphs can
// only be put into the cells directly, as a DOS program pokes video memory.
void poke_glyph(int col, int row, unsigned char byte) {
  platform::the_session().virtual_screen.at(col, row).ch = byte;
}

bool moves_cursor(int byte) { return byte == 7 || byte == 8 || byte == 10 || byte == 13; }

// 16 by 16 glyphs at columns 3-18, rows 3-18; byte b at column 3 + b % 16,
// row 3 + b / 16. The window has a spare row so that the last glyph wraps
// instead of scrolling.
void draw_glyphs() {
  window(3, 3, 18, 19);
  textcolor(7);
  textbackground(0);
  for (int byte = 0; byte < 256; ++byte) {
    if (moves_cursor(byte)) {
      cprintf(" ");
      poke_glyph(3 + byte % 16, 3 + byte / 16, static_cast<unsigned char>(byte));
    } else {
      cprintf("%c", byte);  // %c, not %s: byte 0 must reach the screen too
    }
  }
}

// Foreground f on background b at column 22 + f, row 3 + b, shown as the
// hex digit of f.
void draw_colours() {
  window(22, 3, 37, 11);
  for (int background = 0; background < 8; ++background) {
    textbackground(background);
    for (int foreground = 0; foreground < 16; ++foreground) {
      textcolor(foreground);
      cprintf("%c", hex_digits[foreground]);
    }
  }
}

// The file's bytes, one by one so that NUL bytes survive, white on blue in
// columns 3-39, rows 3-22.
void show_file(std::FILE *file) {
  window(3, 3, 39, 22);
  textcolor(15);
  textbackground(1);
  for (int byte; (byte = std::fgetc(file)) != EOF;) cprintf("%c", byte);
  std::fclose(file);
}

[[noreturn]] void echo_keys(std::FILE *log) {
  window(42, 3, 78, 22);
  textcolor(14);
  textbackground(3);
  clrscr();
  for (int count = 1;; ++count) {
    int code = getch();
    if (code == 'q') dos::exit(0);
    std::string line = "#" + std::to_string(count) + " key ";
    line += code == 0 ? "0 " + std::to_string(getch()) : std::to_string(code);
    cprintf("%s\r\n", line.c_str());
    if (log) {
      std::fprintf(log, "%s\n", line.c_str());
      std::fflush(log);
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  bool show = argc == 3 && std::strcmp(argv[1], "--show") == 0;
  bool logged = argc == 3 && std::strcmp(argv[1], "--log") == 0;
  if (argc != 1 && !show && !logged) {
    dos::puts("usage: keyecho [--show FILE | --log FILE]");
    return 2;
  }
  std::FILE *file = show ? std::fopen(argv[2], "rb") : nullptr;
  std::FILE *log = logged ? std::fopen(argv[2], "w") : nullptr;
  if ((show && !file) || (logged && !log)) {
    std::perror(argv[2]);
    return 1;
  }
  draw_frame();
  if (file) {
    show_file(file);
  } else {
    draw_glyphs();
    draw_colours();
  }
  echo_keys(log);
}
