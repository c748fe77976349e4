// Any DOS PROMPT translated for each child shell.
//
// The input is the PROMPT (up to its first zero byte, as the environment
// would hold it). Its translation for each shell is run through a model of
// how that shell shows a prompt, in each of the settings it may have:
// - bash: backslash escapes decoded, then expansion as in double quotes;
//   also in POSIX mode, as when bash is reached through the name sh, where
//   a bare '!' is the history number;
// - zsh: % escapes, with and without prompt_subst (expansion, where a
//   backslash quotes \ $ `) and prompt_bang ('!' the history number);
// - POSIX sh: expansion as in double quotes; and bash running as sh, which
//   decodes its backslash escapes first, in POSIX mode. zsh running as sh or
//   ksh is given the zsh form with its % escapes turned on: one of the zsh
//   settings above;
// - fish: its printf, given the format and a value for each %s in the
//   order that prompt_fields names them.
// In every one, nothing may be expanded or run but the shell's own
// directory, time and date, and what shows must be what the DOS command
// interpreter would show: the text as it stands, with the $ codes
// replaced.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/prompt.h"

namespace {

// What a prompt shows, item by item: a character 0-255, or one of these.
enum : int {
  directory = 256,
  time_of_day,
  date,
  line_break,
  history_number,
  other_escape = 512,  // + the escape's character: a shell code shown as something else
};

struct Shown {
  std::vector<int> items;
  std::string unsafe;  // set when the shell would expand or run something
};

const char *const dos_date = "%a %m-%d-%Y";

// --- What the DOS command interpreter shows ---

std::vector<int> dos_prompt(std::string_view prompt) {
  std::vector<int> items;
  for (std::size_t i = 0; i < prompt.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(prompt[i]);
    if (c != '$') {
      items.push_back(c);
      continue;
    }
    if (++i == prompt.size()) break;
    switch (std::toupper(static_cast<unsigned char>(prompt[i]))) {
      case '_': items.push_back(line_break); break;
      case 'P': items.push_back(directory); break;
      case 'T': items.push_back(time_of_day); break;
      case 'D': items.push_back(date); break;
      case 'G': items.push_back('>'); break;
      case 'L': items.push_back('<'); break;
      case 'B': items.push_back('|'); break;
      case 'Q': items.push_back('='); break;
      case '$': items.push_back('$'); break;
      case 'E': items.push_back(27); break;
      case 'A': items.push_back('&'); break;
      case 'C': items.push_back('('); break;
      case 'F': items.push_back(')'); break;
      case 'S': items.push_back(' '); break;
      case 'H':  // rubs out the character before, when it is plain text
        if (!items.empty() && items.back() < 256) items.pop_back();
        break;
      default: break;  // $N, $V and unknown codes show nothing
    }
  }
  return items;
}

// --- Expansion as in double quotes ---

// Units still to be expanded are characters 0-255; anything above is shown
// as it is.
using Units = std::vector<int>;

bool starts_with(const Units &u, std::size_t at, std::string_view text) {
  if (u.size() - at < text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (u[at + i] != static_cast<unsigned char>(text[i])) return false;
  return true;
}

// The expansions the translations are made of: the length taken and what
// shows, or 0 when none begins at `at`.
std::size_t known_expansion(const Units &u, std::size_t at, std::vector<int> &out) {
  struct Expansion {
    std::string_view text;
    int item;  // -1: shows nothing
  };
  static const Expansion known[] = {
      {"${PWD}", directory},
      {"${PWD%%*}", -1},
      {"$(date +%H:%M:%S)", time_of_day},
      {"$(date '+%a %m-%d-%Y')", date},
  };
  for (const Expansion &e : known) {
    if (!starts_with(u, at, e.text)) continue;
    if (e.item >= 0) out.push_back(e.item);
    return e.text.size();
  }
  return 0;
}

// `quoted`: the characters a backslash quotes (its newline always goes).
Shown expand_double_quoted(const Units &u, std::string_view quoted) {
  Shown s;
  for (std::size_t i = 0; i < u.size(); ++i) {
    int c = u[i];
    if (c >= 256) {
      s.items.push_back(c);
    } else if (c == '\\' && i + 1 < u.size() && u[i + 1] < 256 &&
               (u[i + 1] == '\n' ||
                quoted.find(static_cast<char>(u[i + 1])) != std::string_view::npos)) {
      if (u[i + 1] != '\n') s.items.push_back(u[i + 1]);
      ++i;
    } else if (c == '$' || c == '`') {
      std::size_t length = c == '$' ? known_expansion(u, i, s.items) : 0;
      if (length == 0) {
        s.unsafe =
            std::string("an unquoted ") + static_cast<char>(c) + " at unit " + std::to_string(i);
        return s;
      }
      i += length - 1;
    } else {
      s.items.push_back(c);
    }
  }
  return s;
}

// --- bash ---

// The backslash escapes bash decodes in a prompt, and in POSIX mode '!'.
Units bash_decode(std::string_view ps1, bool posix_mode) {
  Units u;
  for (std::size_t i = 0; i < ps1.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(ps1[i]);
    if (posix_mode && c == '!') {
      if (i + 1 < ps1.size() && ps1[i + 1] == '!') {
        u.push_back('!');
        ++i;
      } else {
        u.push_back(history_number);
      }
      continue;
    }
    if (c != '\\' || i + 1 == ps1.size()) {
      u.push_back(c);
      continue;
    }
    unsigned char e = static_cast<unsigned char>(ps1[++i]);
    if (e >= '0' && e <= '7') {
      int value = 0;
      std::size_t digits = 0;
      for (; digits < 3 && i < ps1.size() && ps1[i] >= '0' && ps1[i] <= '7'; ++digits, ++i)
        value = value * 8 + (ps1[i] - '0');
      --i;
      value &= 0xff;
      u.push_back(value == 0 ? other_escape + '0' : value);
    } else if (e == 'n') {
      u.push_back(line_break);
    } else if (e == 't') {
      u.push_back(time_of_day);
    } else if (e == 'D' && i + 1 < ps1.size() && ps1[i + 1] == '{') {
      std::size_t close = ps1.find('}', i + 2);
      std::string_view format = ps1.substr(
          i + 2, close == std::string_view::npos ? std::string_view::npos : close - i - 2);
      u.push_back(format == dos_date ? date : other_escape + 'D');
      i = close == std::string_view::npos ? ps1.size() : close;
    } else if (e == '\\') {
      u.push_back('\\');
    } else if (std::string_view("adehHjlrsTt@AuvVwW!#$[]").find(static_cast<char>(e)) !=
               std::string_view::npos) {
      u.push_back(other_escape + e);
    } else {
      u.push_back('\\');
      u.push_back(e);
    }
  }
  return u;
}

Shown bash_shows(std::string_view ps1, bool posix_mode) {
  return expand_double_quoted(bash_decode(ps1, posix_mode), "$`\"\\");
}

// --- POSIX sh ---

Shown sh_shows(std::string_view ps1) {
  Units u(ps1.begin(), ps1.end());
  for (int &c : u) c = static_cast<unsigned char>(c);
  return expand_double_quoted(u, "$`\\");
}

// --- zsh ---

// The % escapes of `u` from `at` to `end`, '!' as well with prompt_bang.
void zsh_escapes(const Units &u, std::size_t at, std::size_t end, bool bang, Shown &s) {
  for (std::size_t i = at; i < end && s.unsafe.empty(); ++i) {
    int c = u[i];
    if (bang && c == '!') {
      bool twice = i + 1 < end && u[i + 1] == '!';
      s.items.push_back(twice ? '!' : history_number);
      i += twice;
      continue;
    }
    if (c != '%') {
      s.items.push_back(c);
      continue;
    }
    if (++i == end) break;  // a lone % at the end shows nothing
    int e = u[i];
    std::size_t digits = i;
    while (digits < end && u[digits] >= '0' && u[digits] <= '9') ++digits;
    if (e == '%') {
      s.items.push_back('%');
    } else if (e == '/') {
      s.items.push_back(directory);
    } else if (e == '*') {
      s.items.push_back(time_of_day);
    } else if (e == 'D' && i + 1 < end && u[i + 1] == '{') {
      std::string format;
      std::size_t j = i + 2;
      for (; j < end && u[j] != '}'; ++j) format += static_cast<char>(u[j]);
      s.items.push_back(format == dos_date ? date : other_escape + 'D');
      i = j;
    } else if (digits > i && digits + 1 < end && u[digits] == '<' && u[digits + 1] == '<') {
      // %N<<text%<< keeps the last N characters of what text shows.
      std::size_t length = 0;
      for (std::size_t d = i; d < digits; ++d)
        length = std::min<std::size_t>(length * 10 + (u[d] - '0'), 1000);
      std::size_t close = digits + 2;
      while (close + 2 < end && !(u[close] == '%' && u[close + 1] == '<' && u[close + 2] == '<'))
        ++close;
      if (close + 2 >= end) {
        s.unsafe = "an unclosed %<< truncation";
        return;
      }
      Shown inner;
      zsh_escapes(u, digits + 2, close, bang, inner);
      if (!inner.unsafe.empty()) {
        s.unsafe = inner.unsafe;
        return;
      }
      std::size_t keep = std::min(length, inner.items.size());
      s.items.insert(s.items.end(), inner.items.end() - static_cast<std::ptrdiff_t>(keep),
                     inner.items.end());
      i = close + 2;
    } else {
      s.items.push_back(other_escape + (e < 256 ? e : '?'));
    }
  }
}

// With prompt_subst, expansion first: a backslash quotes \ $ and ` (and
// stays before anything else); what it quotes is no % escape either.
Shown zsh_shows(std::string_view ps1, bool subst, bool bang) {
  Units u;
  Shown s;
  for (std::size_t i = 0; i < ps1.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(ps1[i]);
    if (subst && c == '\\' && i + 1 < ps1.size() &&
        std::string_view("\\$`").find(ps1[i + 1]) != std::string_view::npos) {
      u.push_back(static_cast<unsigned char>(ps1[++i]));
    } else if (subst && (c == '$' || c == '`')) {
      Units rest(ps1.begin() + static_cast<std::ptrdiff_t>(i), ps1.end());
      for (int &r : rest) r = static_cast<unsigned char>(r);
      std::vector<int> expanded;
      std::size_t length = c == '$' ? known_expansion(rest, 0, expanded) : 0;
      if (length == 0) {
        s.unsafe =
            std::string("an unquoted ") + static_cast<char>(c) + " at byte " + std::to_string(i);
        return s;
      }
      u.insert(u.end(), expanded.begin(), expanded.end());
      i += length - 1;
    } else {
      u.push_back(c);
    }
  }
  zsh_escapes(u, 0, u.size(), bang, s);
  return s;
}

// --- fish ---

// fish's printf with the format `format` and the values `fields` names.
// Any directive but %% and %s, and any escape but \\, shows as something
// other than its text.
Shown fish_shows(std::string_view format, std::string_view fields) {
  Shown s;
  std::size_t field = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(format[i]);
    if (c != '\\' && c != '%') {
      s.items.push_back(c);
      continue;
    }
    if (i + 1 == format.size()) {
      s.items.push_back(other_escape + c);
      break;
    }
    char next = format[++i];
    if (next == static_cast<char>(c)) {
      s.items.push_back(c);
    } else if (c == '%' && next == 's' && field < fields.size()) {
      char f = fields[field++];
      s.items.push_back(f == 'p' ? directory : f == 't' ? time_of_day : date);
    } else {
      s.items.push_back(other_escape + static_cast<unsigned char>(next));
    }
  }
  if (field != fields.size()) s.unsafe = "values left over for printf";
  return s;
}

// --- Comparing ---

// A line break shows as one, however it was written.
std::vector<int> normalized(std::vector<int> items) {
  for (int &item : items)
    if (item == line_break) item = '\n';
  return items;
}

std::string describe(const std::vector<int> &items) {
  std::string out;
  for (int item : items) {
    char text[16];
    if (item == directory) {
      out += "<dir>";
    } else if (item == time_of_day) {
      out += "<time>";
    } else if (item == date) {
      out += "<date>";
    } else if (item == history_number) {
      out += "<history>";
    } else if (item >= other_escape) {
      std::snprintf(text, sizeof text, "<escape %c>", item - other_escape);
      out += text;
    } else {
      std::snprintf(text, sizeof text, item >= 0x20 && item < 0x7f ? "%c" : "\\x%02x", item);
      out += text;
    }
  }
  return out;
}

[[noreturn]] void finding(const char *shell, std::string_view prompt, const std::string &ps1,
                          const std::string &what) {
  std::fprintf(stderr, "prompt: %s: %s\nPROMPT: %s\nPS1:    %s\n", shell, what.c_str(),
               describe(std::vector<int>(prompt.begin(), prompt.end())).c_str(),
               describe(std::vector<int>(ps1.begin(), ps1.end())).c_str());
  std::abort();
}

void check(const char *shell, std::string_view prompt, const std::string &ps1, const Shown &s,
           const std::vector<int> &expected) {
  if (!s.unsafe.empty()) finding(shell, prompt, ps1, "the shell would expand " + s.unsafe);
  if (normalized(s.items) != expected)
    finding(shell, prompt, ps1,
            "shows \"" + describe(s.items) + "\", DOS shows \"" + describe(expected) + "\"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view prompt(reinterpret_cast<const char *>(data), size);
  prompt = prompt.substr(0, prompt.find('\0'));
  std::vector<int> expected = normalized(dos_prompt(prompt));

  std::string for_bash = translate_prompt(prompt, ShellKind::bash);
  check("bash", prompt, for_bash, bash_shows(for_bash, false), expected);
  check("bash in POSIX mode", prompt, for_bash, bash_shows(for_bash, true), expected);

  std::string for_zsh = translate_prompt(prompt, ShellKind::zsh);
  for (bool subst : {false, true})
    for (bool bang : {false, true})
      check(subst ? (bang ? "zsh, prompt_subst and prompt_bang" : "zsh, prompt_subst")
                  : (bang ? "zsh, prompt_bang" : "zsh"),
            prompt, for_zsh, zsh_shows(for_zsh, subst, bang), expected);

  std::string for_sh = translate_prompt(prompt, ShellKind::posix);
  // bash started as sh is given the bash form (checked above in POSIX mode).
  check("sh", prompt, for_sh, sh_shows(for_sh), expected);

  std::string for_fish = translate_prompt(prompt, ShellKind::fish);
  check("fish", prompt, for_fish, fish_shows(for_fish, prompt_fields(prompt)), expected);
  return 0;
}
