// The terminal layer: the terminal's capabilities, from terminfo.
#include "terminal/capabilities.h"

#include "core/renderer.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

// curses.h and term.h define names such as `columns`, `lines` and `clear`
// as macros: they come last, and only the reading below uses them.
#include <curses.h>
#include <term.h>

namespace platform {

namespace {

bool starts_with(const char *text, const char *prefix) {
  return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A string capability that the entry has: tigetstr gives a null pointer for
// one it lacks and (char *)-1 for a name that is no string capability.
const char *string_capability(const char *name) {
  char *value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<char *>(-1) ? nullptr : value;
}

bool flag_capability(const char *name) { return tigetflag(name) > 0; }

// rep in the one form the renderer sends, ECMA-48's REP: the character,
// then ESC [ with the count less one and b. Entries of other terminals
// give it other forms, which are not taken.
bool repeats_as_rep(const char *rep) {
  return rep && std::strcmp(rep, "%p1%c\x1b[%p2%{1}%-%db") == 0;
}

// GNU screen drops 24-bit colour sequences, leaving no colour at all, while
// COLORTERM is still the outer terminal's. tmux passes them on; its TERM
// may be screen too.
bool inside_gnu_screen() {
  const char *sty = std::getenv("STY");
  const char *term = std::getenv("TERM");
  if (sty && *sty) return true;
  return starts_with(term, "screen") && !std::getenv("TMUX");
}

// Layers that take the outer terminal's COLORTERM along but drop 24-bit
// colours, which leaves no colour at all: dvtm and Emacs's terminal.
bool drops_true_colour(const char *term) {
  return starts_with(term, "dvtm") || starts_with(term, "eterm");
}

}  // namespace

TerminalCapabilities read_capabilities(const char *term) {
  TerminalCapabilities caps;
  int error = 0;
  // The capabilities asked for are all standard ones: the entry's
  // extensions are not read, which saves their memory.
  use_extended_names(false);
  if (!term || !*term || setupterm(term, STDOUT_FILENO, &error) != 0) return caps;
  caps.known = true;
  caps.colours = tigetnum("colors") > 0 ? tigetnum("colors") : -1;
  caps.background_erase = flag_capability("bce");
  caps.erase_characters = string_capability("ech") != nullptr;
  caps.auto_margins = flag_capability("am");
  caps.auto_margins_off = string_capability("rmam") != nullptr;
  caps.insert_characters =
      string_capability("ich") != nullptr || string_capability("ich1") != nullptr;
  caps.repeat_glyph = repeats_as_rep(string_capability("rep"));
  const char *smcup = string_capability("smcup");
  caps.alt_screen_loses_cursor = smcup && !std::strstr(smcup, "?1049");
  del_curterm(cur_term);
  return caps;
}

const TerminalCapabilities &the_capabilities() {
  static const TerminalCapabilities caps = read_capabilities(std::getenv("TERM"));
  return caps;
}

RenderOptions render_options_for(const TerminalCapabilities &caps, const char *term,
                                 const char *color_term, bool gnu_screen) {
  RenderOptions options;
  bool asked = color_term &&
               (std::strcmp(color_term, "truecolor") == 0 || std::strcmp(color_term, "24bit") == 0);
  options.true_color = asked && !gnu_screen && !drops_true_colour(term);
  if (!caps.known) return options;
  // Eight colours: SGR 90-97 are not among them (dvtm shows them black),
  // while bold with 30-37 shows the bright ones everywhere.
  options.bright_as_bold = caps.colours > 0 && caps.colours < 16;
  options.background_erase = caps.background_erase && caps.erase_characters;
  options.autowrap_stays = caps.auto_margins && !caps.auto_margins_off;
  options.insert_characters = caps.insert_characters;
  options.repeat_glyphs = caps.repeat_glyph;
  return options;
}

RenderOptions terminal_render_options() {
  return render_options_for(the_capabilities(), std::getenv("TERM"), std::getenv("COLORTERM"),
                            inside_gnu_screen());
}

}  // namespace platform
