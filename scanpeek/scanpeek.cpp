// Reports the scan code of each extended key until F1.
#include "scanpeek.h"

#include "platform/runtime.h"
#include "scanpeek/extend.h"

int scanpeekmain() {
  dos::puts("Press any extended key; press F1 to exit.");
  int ch;
  while ((ch = extkey()) != 59) dos::printf("\nThat key's code has a value of %d.", ch);
  return 0;
}
