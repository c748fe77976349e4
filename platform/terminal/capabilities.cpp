// The terminal layer: the terminal's capabilities, from terminfo.
#include "capabilities.h"

#include "renderer.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

// curses.h and term.h define names such as `columns`, `lines` and `clear`
// as macros: they come last, and only the reading below uses them.
#include <curses.h>
#include <term.h>

namespace platform {

namespace {

bool startswith(const char *text, const char *prefix) {
  return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A string capability that the entry has: tigetstr gives a null pointer for
// one it lacks and (char *)-1 for a name that is no string capability.
const char *stringcapability(const char *name) {
  char *value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<char *>(-1) ? nullptr : value;
}

bool flagcapability(const char *name) { return tigetflag(name) > 0; }

// rep in the one form the renderer sends, ECMA-48's REP: the character,
// then ESC [ with the count less one and b. Entries of other terminals
// give it other forms, which are not taken.
bool repeatsasrep(const char *rep) { return rep && std::strcmp(rep, "%p1%c\x1b[%p2%{1}%-%db") == 0; }

// GNU screen drops 24-bit colour sequences, leaving no colour at all, while
// COLORTERM is still the outer terminal's. tmux passes them on; its TERM
// may be screen too.
bool insidegnuscreen() {
  const char *sty = std::getenv("STY");
  const char *term = std::getenv("TERM");
  if (sty && *sty) return true;
  return startswith(term, "screen") && !std::getenv("TMUX");
}

// Layers that take the outer terminal's COLORTERM along but drop 24-bit
// colours, which leaves no colour at all: dvtm and Emacs's terminal.
bool dropstruecolour(const char *term) { return startswith(term, "dvtm") || startswith(term, "eterm"); }

}  // namespace

terminalcapabilities readcapabilities(const char *term) {
  terminalcapabilities caps;
  int error = 0;
  // The capabilities asked for are all standard ones: the entry's
  // extensions are not read, which saves their memory.
  use_extended_names(false);
  if (!term || !*term || setupterm(term, STDOUT_FILENO, &error) != 0) return caps;
  caps.known = true;
  caps.colours = tigetnum("colors") > 0 ? tigetnum("colors") : -1;
  caps.backgrounderase = flagcapability("bce");
  caps.erasecharacters = stringcapability("ech") != nullptr;
  caps.automargins = flagcapability("am");
  caps.automarginsoff = stringcapability("rmam") != nullptr;
  caps.insertcharacters = stringcapability("ich") != nullptr || stringcapability("ich1") != nullptr;
  caps.repeatglyph = repeatsasrep(stringcapability("rep"));
  const char *smcup = stringcapability("smcup");
  caps.altscreenlosescursor = smcup && !std::strstr(smcup, "?1049");
  del_curterm(cur_term);
  return caps;
}

const terminalcapabilities &thecapabilities() {
  static const terminalcapabilities caps = readcapabilities(std::getenv("TERM"));
  return caps;
}

renderoptions renderoptionsfor(const terminalcapabilities &caps, const char *term, const char *colorterm,
                               bool gnuscreen) {
  renderoptions options;
  bool asked = colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0);
  options.truecolor = asked && !gnuscreen && !dropstruecolour(term);
  if (!caps.known) return options;
  // Eight colours: SGR 90-97 are not among them (dvtm shows them black),
  // while bold with 30-37 shows the bright ones everywhere.
  options.brightasbold = caps.colours > 0 && caps.colours < 16;
  options.backgrounderase = caps.backgrounderase && caps.erasecharacters;
  options.autowrapstays = caps.automargins && !caps.automarginsoff;
  options.insertcharacters = caps.insertcharacters;
  options.repeatglyphs = caps.repeatglyph;
  return options;
}

renderoptions terminalrenderoptions() {
  return renderoptionsfor(thecapabilities(), std::getenv("TERM"), std::getenv("COLORTERM"), insidegnuscreen());
}

}  // namespace platform
