// Core layer: pure code without system calls, which every layer and the fuzzers build on.
// PROMPT codes into PS1 for bash, zsh and plain POSIX shells, and into the
// format of fish's prompt function.
//
// Every shell here runs its PS1 through some expansion before showing it,
// so the literal text of a PROMPT is quoted for that shell, character by
// character: a PROMPT is user data and must never run as shell code.
#include "core/prompt.h"

#include <cctype>
#include <string>
#include <vector>

#include "core/pathname.h"

namespace {

enum class PieceKind { text, newline, directory, time, date };

struct Piece {
  PieceKind kind;
  char text;  // for PieceKind::text
};

std::vector<Piece> parse_prompt(std::string_view dos_prompt) {
  std::vector<Piece> pieces;
  auto literal = [&](char c) { pieces.push_back({PieceKind::text, c}); };
  auto special = [&](PieceKind k) { pieces.push_back({k, 0}); };
  for (std::size_t i = 0; i < dos_prompt.size(); ++i) {
    char c = dos_prompt[i];
    if (c != '$') {
      literal(c);
      continue;
    }
    if (++i == dos_prompt.size()) break;  // a lone $ at the end shows nothing
    switch (std::toupper(static_cast<unsigned char>(dos_prompt[i]))) {
      case '_': special(PieceKind::newline); break;
      case 'P': special(PieceKind::directory); break;
      case 'T': special(PieceKind::time); break;
      case 'D': special(PieceKind::date); break;
      case 'G': literal('>'); break;
      case 'L': literal('<'); break;
      case 'B': literal('|'); break;
      case 'Q': literal('='); break;
      case '$': literal('$'); break;
      case 'E': literal('\x1b'); break;
      case 'A': literal('&'); break;
      case 'C': literal('('); break;
      case 'F': literal(')'); break;
      case 'S': literal(' '); break;
      case 'H':
        // The DOS backspace rubs out a character; only our own literal text
        // can be taken back, not a directory the shell fills in later.
        if (!pieces.empty() && pieces.back().kind == PieceKind::text) pieces.pop_back();
        break;
      default: break;  // $N and $V (no drive, no version) and unknown codes
    }
  }
  return pieces;
}

// bash decodes its backslash escapes first and then expands the result as
// if it were in double quotes, so a character that the expansion would act
// on needs a backslash that survives decoding. '!' goes in octal because
// bash in POSIX mode turns a bare '!' into the history number.
void bash_text(std::string &out, char c, char) {
  switch (c) {
    case '\\': out += "\\\\\\\\"; break;
    case '$': out += "\\\\$"; break;
    case '`': out += "\\\\`"; break;
    case '!': out += "\\041"; break;
    default: out += c;
  }
}

// zsh expands $, ` and \ only with prompt_subst, where a backslash quotes
// them. Shown as "\c" cut down to its last character, such a character
// looks the same both ways and is never expanded. '!' gets the same cut
// of "!!" for prompt_bang.
void zsh_text(std::string &out, char c, char) {
  switch (c) {
    case '%': out += "%%"; break;
    case '\\':
    case '$':
    case '`': out += std::string("%1<<\\") + c + "%<<"; break;
    case '!': out += "%1<<!!%<<"; break;
    default: out += c;
  }
}

// A POSIX shell expands PS1 as if it were in double quotes. (bash started as
// sh decodes backslash escapes first; it is given the bash form instead.)
void posix_text(std::string &out, char c, char) {
  if (c == '\\' || c == '$' || c == '`') out += '\\';
  out += c;
}

// fish's printf takes its format's backslash escapes and % directives; the
// format is data to it, never code.
void fish_text(std::string &out, char c, char) {
  if (c == '\\' || c == '%') out += c;
  out += c;
}

struct Dialect {
  void (*text)(std::string &out, char c, char next);  // next: the literal after c, or 0
  const char *newline;
  const char *directory;
  const char *time;
  const char *date;
};

// The date as DOS shows it: "Tue 12-22-2026".
const Dialect bash{bash_text, "\\n", "${PWD}", "\\t", "\\D{%a %m-%d-%Y}"};
const Dialect zsh{zsh_text, "\n", "%/", "%*", "%D{%a %m-%d-%Y}"};
// A POSIX prompt has no clock of its own.
const Dialect posix{posix_text, "\n", "${PWD}", "$(date +%H:%M:%S)", "$(date '+%a %m-%d-%Y')"};
// fish's prompt function fills in what prompt_fields names.
const Dialect fish{fish_text, "\n", "%s", "%s", "%s"};

const Dialect &dialect_of(ShellKind kind) {
  switch (kind) {
    case ShellKind::bash: return bash;
    case ShellKind::zsh: return zsh;
    case ShellKind::posix: break;
    case ShellKind::fish: return fish;
  }
  return posix;
}

}  // namespace

// By name only: a shell started as sh behaves as sh whatever program it is,
// and the POSIX prompt is safe in all of them.
ShellKind shell_kind_of(std::string_view path) {
  std::string_view name = platform::basename_of(path);
  if (name == "bash") return ShellKind::bash;
  if (name == "zsh") return ShellKind::zsh;
  if (name == "fish") return ShellKind::fish;
  return ShellKind::posix;
}

std::string translate_prompt(std::string_view dos_prompt, ShellKind kind) {
  const Dialect &d = dialect_of(kind);
  std::string out;
  std::vector<Piece> pieces = parse_prompt(dos_prompt);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece &p = pieces[i];
    switch (p.kind) {
      case PieceKind::text: {
        bool more = i + 1 < pieces.size() && pieces[i + 1].kind == PieceKind::text;
        if (p.text != '\0') d.text(out, p.text, more ? pieces[i + 1].text : '\0');
        break;
      }
      case PieceKind::newline: out += d.newline; break;
      case PieceKind::directory: out += d.directory; break;
      case PieceKind::time: out += d.time; break;
      case PieceKind::date: out += d.date; break;
    }
  }
  return out;
}

std::string prompt_fields(std::string_view dos_prompt) {
  std::string fields;
  for (const Piece &p : parse_prompt(dos_prompt)) {
    switch (p.kind) {
      case PieceKind::directory: fields += 'p'; break;
      case PieceKind::time: fields += 't'; break;
      case PieceKind::date: fields += 'd'; break;
      case PieceKind::text:
      case PieceKind::newline: break;
    }
  }
  return fields;
}
