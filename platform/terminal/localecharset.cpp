// The terminal layer: the locale's character set.
#include "terminal/localecharset.h"

#include <iconv.h>
#include <langinfo.h>
#include <wchar.h>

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

// The part of a locale's name that names its set: "ISO-8859-1" of
// "xx_XX.ISO-8859-1@euro"; empty when the name has none.
std::string_view set_in_name(const char *name) {
  const char *dot = std::strchr(name, '.');
  if (!dot) return {};
  const char *modifier = std::strchr(dot, '@');
  return {dot + 1, modifier ? static_cast<std::size_t>(modifier - dot - 1) : std::strlen(dot + 1)};
}

// The 8-bit set's characters, widths as the locale in force tells them.
Charset eight_bit_set(const char *codeset) {
  CharacterMap characters{};
  if (!eight_bit_characters(codeset, characters)) return Charset::ascii;
  bool any = false;
  for (int b = 0xA0; b < 0x100; ++b) any = any || characters[b] != 0;
  if (!any) return Charset::ascii;
  use_eight_bit_set(characters);
  return Charset::eight_bit;
}

// A name that says UTF-8 is spared loading the locale, which costs a
// quarter of a megabyte of resident memory. Every other one is loaded for
// its set's name and widths; a locale that is not installed has the set
// its name gives, with the widths of C.UTF-8. The program itself goes on
// in the C locale, so that nothing else it does (case, character classes,
// formats) changes.
Charset lookup() {
  const char *name = locale_name();
  if (!name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)
    return Charset::ascii;
  std::string_view named = set_in_name(name);
  if (names_utf8(named)) return Charset::utf8;
  const char *previous = std::setlocale(LC_CTYPE, nullptr);
  std::string restore = previous ? previous : "C";
  std::string codeset(named);
  if (std::setlocale(LC_CTYPE, ""))
    codeset = nl_langinfo(CODESET);
  else
    std::setlocale(LC_CTYPE, "C.UTF-8");
  Charset set = Charset::ascii;
  if (names_utf8(codeset))
    set = Charset::utf8;
  else if (!codeset.empty())
    set = eight_bit_set(codeset.c_str());
  std::setlocale(LC_CTYPE, restore.c_str());
  return set;
}

}  // namespace

bool eight_bit_characters(const char *codeset, CharacterMap &characters) {
  iconv_t from = iconv_open("WCHAR_T", codeset);
  if (from == reinterpret_cast<iconv_t>(-1)) return false;
  characters.fill(0);
  for (int b = 0xA0; b < 0x100; ++b) {
    char in = static_cast<char>(b);
    wchar_t out[2] = {};
    char *in_at = &in, *out_at = reinterpret_cast<char *>(out);
    std::size_t in_left = 1, out_left = sizeof out;
    iconv(from, nullptr, nullptr, nullptr, nullptr);
    // A byte that starts a longer character (EUC-JP, GBK) or that the set
    // lacks is none alone; so is one that makes two characters.
    if (iconv(from, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1)) continue;
    if (out_left != sizeof out - sizeof out[0] || out[0] < 0xA0) continue;
    if (wcwidth(out[0]) == 1) characters[b] = static_cast<char32_t>(out[0]);
  }
  iconv_close(from);
  return true;
}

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
