// The terminal layer: the locale's character set.
#include "terminal/localecharset.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/visibletext.h"

namespace platform {

namespace {

// The locale the environment selects for character types: the first of
// LC_ALL, LC_CTYPE and LANG that is set and not empty.
const char *locale_name() {
  for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char *value = std::getenv(variable);
    if (value && *value) return value;
  }
  return nullptr;
}

// A locale without a set in its name (en_US, de_DE@euro) has the one its
// definition gives. Loading it costs a quarter of a megabyte of resident
// memory, which a name that says its set (C.UTF-8) is spared. The program
// itself goes on in the C locale, so that nothing else it does (case,
// character classes, formats) changes.
Charset looked_up() {
  const char *previous = std::setlocale(LC_CTYPE, nullptr);
  std::string restore = previous ? previous : "C";
  if (!std::setlocale(LC_CTYPE, "")) return Charset::ascii;
  Charset set = charset_named(nl_langinfo(CODESET));
  std::setlocale(LC_CTYPE, restore.c_str());
  return set;
}

Charset lookup() {
  const char *name = locale_name();
  if (!name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)
    return Charset::ascii;
  const char *dot = std::strchr(name, '.');
  if (!dot) return looked_up();
  const char *modifier = std::strchr(dot, '@');
  return charset_named(std::string_view(
      dot + 1, modifier ? static_cast<std::size_t>(modifier - dot - 1) : std::strlen(dot + 1)));
}

}  // namespace

Charset terminal_charset() {
  static const Charset set = lookup();
  return set;
}

const char *shown_program_name() {
  // Never destroyed: exit handlers registered before the first call still
  // write it.
  static const std::string &name = *new std::string(
      visible_text(program_invocation_short_name, terminal_charset(), terminal_charset()));
  return name.c_str();
}

}  // namespace platform
