// Terminal layer: the one owner of the real terminal, over the core.
// Waiting for a descriptor while the keyboard stays live: the user can end a
// wait that takes too long.
#pragma once

namespace platform {

enum class InputWait { ready, stopped };

// Waits until `fd` has something to read (or has ended). Keys pressed
// meanwhile are kept for getch, except F5, Esc and Ctrl-C, which end the
// wait: stopped. The keyboard running out ends it too; the program then
// ends at its next getch.
InputWait wait_for_input(int fd);

// The key codes that stop a wait: F5 (0, 63), Esc or Ctrl-C.
bool stops_wait(const int *codes, int count);

}  // namespace platform
