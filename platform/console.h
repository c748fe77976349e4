// The text console: an 80x25 screen of code page 437 cells with a current
// window, cursor and colour, and the keyboard. Coordinates are 1-based
// screen columns and rows; a window is left, top, right, bottom, inclusive.
#pragma once

// Selects a window and puts the cursor at its top-left cell. A rectangle
// that does not fit the screen is ignored.
void window(int left, int top, int right, int bottom);
void textcolor(int colour);       // foreground 0-15
void textbackground(int colour);  // background 0-7
void clrscr();                    // blanks the window in the current colours
// Writes formatted text at the cursor: 7 rings the bell, 8 steps left, 10
// goes down, 13 goes to the left edge, every other byte is a glyph.
int cprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
namespace dos {
// Writes text from outside the program (a file's name) at the cursor with
// every byte shown as its glyph, 7, 8, 10 and 13 included: it never rings
// the bell or moves the cursor but on, and so never hides what it shows.
void put_glyphs(const char *text);
}  // namespace dos
// Waits for a key without echo. An extended key gives 0, then its scan code.
int getch();
