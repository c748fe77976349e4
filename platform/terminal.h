// Ownership of the real terminal: raw keyboard, the full screen, and the one
// restore path that every way out of the program reaches.
#pragma once
#include <sys/types.h>

#include <string_view>

namespace platform {

bool keyboardisterminal();
bool screenisterminal();

// Raw, unechoed keys, no signals from Ctrl+C. Output processing stays on, so
// lines a program prints still look like ordinary terminal output.
void takekeyboard();
// The terminal's own screen, given over to the program until the end. It
// appears with the first frame sent.
void takescreen();
bool holdsscreen();
// Sends a frame to the screen together with the mode switches still due
// (the full screen, keypad transmit mode), in one write. With an empty
// frame, sends only the modes: a program whose output is a pipe gets its
// keys in keypad transmit mode too.
void sendtoscreen(std::string_view frame);

// Back to the terminal as it was, for a child: cooked, cursor shown,
// colours reset, autowrap on. resumeterminal takes it back.
void lendterminal();
void resumeterminal();
// The child the terminal is lent to (0 when none): if the program is killed
// meanwhile, the child is hung up too.
void noteterminalchild(pid_t child);

// Everything back as it was before the program started, the screen left
// cleared: then `farewell` is written to the terminal's own screen, in the
// same write. Safe to call again.
void restoreterminal(std::string_view farewell = {});

// Writes every byte, retrying after interruptions.
void writeall(int fd, std::string_view bytes);

// The terminal's size; 80x25 when it can't be told.
void terminalsize(int &cols, int &rows);

// A descriptor that becomes readable when the terminal was resized, and the
// call that consumes that notice.
int resizenotifier();
bool takeresizenotice();

}  // namespace platform
