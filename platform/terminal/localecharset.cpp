// The terminal layer: the locale's character set.
#include "localecharset.h"

#include <langinfo.h>

#include <clocale>
#include <string>

namespace platform {

namespace {

// Only the name is wanted: the program itself goes on in the C locale, so
// that nothing else it does (case, character classes, formats) changes.
charset lookup() {
  const char *previous = std::setlocale(LC_CTYPE, nullptr);
  std::string restore = previous ? previous : "C";
  if (!std::setlocale(LC_CTYPE, "")) return charset::ascii;
  charset set = charsetnamed(nl_langinfo(CODESET));
  std::setlocale(LC_CTYPE, restore.c_str());
  return set;
}

}  // namespace

charset terminalcharset() {
  static const charset set = lookup();
  return set;
}

}  // namespace platform
