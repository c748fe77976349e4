// Reads the next extended key, skipping ordinary ones.
#pragma once
#include "platform/console.h"

// Returns the scan code of the next extended key; ordinary keys pressed
// before it are consumed without a trace.
inline int extkey() {
  int ch;
  while ((ch = getch()) != 0) {
  }
  ch = getch();
  return ch;
}
