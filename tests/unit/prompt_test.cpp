#include "core/prompt.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Translation {
  const char *dos;
  std::string ps1;
};

void expect_translations(ShellKind kind, const std::vector<Translation> &cases) {
  for (const auto &c : cases) EXPECT_EQ(translate_prompt(c.dos, kind), c.ps1) << c.dos;
}

TEST(Prompt, BashTranslation) {
  expect_translations(ShellKind::bash, {
                                           {"Type EXIT to return to VIEW.$_$P$G",
                                            "Type EXIT to return to VIEW.\\n${PWD}>"},
                                           {"$p$g", "${PWD}>"},
                                           {"$L$B$Q$A$C$F$S", "<|=&() "},
                                           {"$T$D", "\\t\\D{%a %m-%d-%Y}"},
                                           {"$E[1m", "\x1b[1m"},
                                           {"$N$V$X$", ""},
                                           {"ab$Hc", "ac"},
                                           {"$P$Hx", "${PWD}x"},
                                           {"a$_$Hb", "a\\nb"},
                                           {"$$ \\ ` ! %", "\\\\$ \\\\\\\\ \\\\` \\041 %"},
                                       });
}

TEST(Prompt, ZshTranslation) {
  expect_translations(
      ShellKind::zsh,
      {
          {"Type EXIT to return to VIEW.$_$P$G", "Type EXIT to return to VIEW.\n%/>"},
          {"$T$d", "%*%D{%a %m-%d-%Y}"},
          {"100%", "100%%"},
          {"$$ \\ ` !", "%1<<\\$%<< %1<<\\\\%<< %1<<\\`%<< %1<<!!%<<"},
          {"x$h$q$", "="},
      });
}

TEST(Prompt, PosixTranslation) {
  expect_translations(ShellKind::posix, {
                                            {"Type EXIT to return to VIEW.$_$P$G",
                                             "Type EXIT to return to VIEW.\n${PWD}>"},
                                            {"$T $D", "$(date +%H:%M:%S) $(date '+%a %m-%d-%Y')"},
                                            {"$$ ` \\ ! %", "\\$ \\` \\\\ ! %"},
                                            {"\\$$\\`", "\\\\\\$\\\\\\`"},
                                        });
}

// fish's printf format: only its own escapes are quoted; the values that
// fish fills in are named by prompt_fields in the order of their %s.
TEST(Prompt, FishTranslation) {
  const struct {
    const char *dos, *format, *fields;
  } cases[] = {
      {"Type EXIT to return to VIEW.$_$P$G", "Type EXIT to return to VIEW.\n%s>", "p"},
      {"$D $t $p", "%s %s %s", "dtp"},
      {"100% \\n $$(x) `y` '\"", "100%% \\\\n $(x) `y` '\"", ""},
      {"%s$E[1m", "%%s\x1b[1m", ""},
      {"ab$Hc$P$Hd$N$", "ac%sd", "p"},
      {"", "", ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(translate_prompt(c.dos, ShellKind::fish), c.format) << c.dos;
    EXPECT_EQ(prompt_fields(c.dos), c.fields) << c.dos;
  }
}

TEST(Prompt, ShellKindByName) {
  EXPECT_EQ(shell_kind_of("/bin/bash"), ShellKind::bash);
  EXPECT_EQ(shell_kind_of("bash"), ShellKind::bash);
  EXPECT_EQ(shell_kind_of("/usr/local/bin/zsh"), ShellKind::zsh);
  EXPECT_EQ(shell_kind_of("/usr/bin/fish"), ShellKind::fish);
  EXPECT_EQ(shell_kind_of("/nonexistent/dash"), ShellKind::posix);
  EXPECT_EQ(shell_kind_of("/nonexistent/ksh"), ShellKind::posix);
  EXPECT_EQ(shell_kind_of("/nonexistent/bash5"), ShellKind::posix);
  EXPECT_EQ(shell_kind_of("/bin/sh"), ShellKind::posix);
}

// The real shells: what each shows for a translated prompt, and that no
// text of the PROMPT ran or expanded.
struct Shell {
  const char *command;  // started as "<command> -i"
  ShellKind kind;
};

const Shell shells[] = {
    {"bash --norc --noprofile", ShellKind::bash},
    {"bash --posix --norc --noprofile", ShellKind::bash},
    {"dash", ShellKind::posix},
    {"zsh -f", ShellKind::zsh},
    {"zsh -f -o prompt_subst -o prompt_bang", ShellKind::zsh},
};

bool installed(const Shell &sh) {
  std::string command = sh.command;
  std::string name = command.substr(0, command.find(' '));
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

class RealShell : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *name : {"PS1", "ENV"})
      if (const char *old = std::getenv(name)) saved.emplace_back(name, old);
    ::unsetenv("ENV");
    char pattern[] = "/tmp/promptXXXXXX";
    dir = ::mkdtemp(pattern);
  }
  void TearDown() override {
    ::unsetenv("PS1");
    for (const auto &[name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
  }
  // Everything an interactive shell writes before it sees the end of its
  // input: its first prompt among the notes it makes about the terminal.
  // The shell runs in a session of its own: with a controlling terminal
  // (the tests run from one), zsh would prompt there and wait for its keys.
  // Its line editor is given a line wide enough for any prompt here: at 80
  // columns it wraps a long one and writes the character at the wrap twice.
  std::string shown(const Shell &sh, const std::string &ps1) {
    ::setenv("PS1", ps1.c_str(), 1);
    std::string command =
        "cd '" + dir + "' && exec env COLUMNS=1000 setsid " + sh.command + " -i </dev/null 2>&1";
    std::FILE *p = ::popen(command.c_str(), "r");
    std::string out;
    char chunk[512];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    ::pclose(p);
    std::erase(out, '\r');  // bash ends a prompt line with CR LF for its line editor
    return out;
  }
  bool ran() const {
    struct stat st {};
    return ::stat((dir + "/ran").c_str(), &st) == 0;
  }
  std::vector<std::pair<std::string, std::string>> saved;
  std::string dir;
};

// What a PROMPT shows, and the text of it that must run nothing.
struct Showing {
  std::string dos, display;
};

std::vector<Showing> showings(const std::string &dir) {
  const std::string ran = dir + "/ran";
  return {
      {"Type EXIT to return to VIEW.$_$P$G", "Type EXIT to return to VIEW.\n" + dir + ">"},
      {"$$(touch " + ran + ")`touch " + ran + "`", "$(touch " + ran + ")`touch " + ran + "`"},
      {"$$HOME $${PWD} $$((6*7)) $$'x' %~%/%% \\w\\$$!1!!",
       "$HOME ${PWD} $((6*7)) $'x' %~%/%% \\w\\$!1!!"},
      {"\\$$(touch " + ran + ")|\\\\`touch " + ran + "`|\\\\\\$$(touch " + ran + ")",
       "\\$(touch " + ran + ")|\\\\`touch " + ran + "`|\\\\\\$(touch " + ran + ")"},
      {"$L$B$Q$A$C$F$S$$\"'x\\", "<|=&() $\"'x\\"},
      {"ab$Hc$P$Hd", "ac" + dir + "d"},
  };
}

TEST_F(RealShell, ShowsPromptTextLiterallyAndRunsNothing) {
  const std::string ran = dir + "/ran";
  for (const auto &sh : shells) {
    if (!installed(sh)) {
      ADD_FAILURE() << sh.command << ": not installed (scripts/install-deps test)";
      continue;
    }
    for (const auto &c : showings(dir)) {
      std::string out = shown(sh, translate_prompt("[[" + c.dos + "]]", sh.kind));
      EXPECT_NE(out.find("[[" + c.display + "]]"), std::string::npos)
          << sh.command << "\nPROMPT: " << c.dos << "\nshown: " << out;
      EXPECT_FALSE(this->ran()) << sh.command << " ran a command of " << c.dos;
      std::remove(ran.c_str());
    }
  }
}

// fish's prompt function hands the format to fish's printf with the
// directory for each %s (the only value these prompts need).
TEST_F(RealShell, FishShowsPromptTextLiterallyAndRunsNothing) {
  ASSERT_EQ(std::system("command -v fish >/dev/null 2>&1"), 0)
      << "fish: not installed (scripts/install-deps test)";
  const std::string ran = dir + "/ran";
  for (const auto &c : showings(dir)) {
    std::string dos = "[[" + c.dos + "]]";
    ::setenv("DOSSHELL_PS1_FISH", translate_prompt(dos, ShellKind::fish).c_str(), 1);
    ::setenv("DOSSHELL_PS1_FISH_FIELDS", prompt_fields(dos).c_str(), 1);
    std::string command = "cd '" + dir +
                          "' && fish --no-config -c 'set -l values; for f in (string split \"\" "
                          "-- $DOSSHELL_PS1_FISH_FIELDS); set -a values $PWD; end; "
                          "printf \"$DOSSHELL_PS1_FISH\" $values'";
    std::FILE *p = ::popen(command.c_str(), "r");
    std::string out;
    char chunk[512];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    ::pclose(p);
    EXPECT_EQ(out, "[[" + c.display + "]]") << "PROMPT: " << c.dos;
    EXPECT_FALSE(this->ran()) << "fish ran a command of " << c.dos;
    std::remove(ran.c_str());
  }
  ::unsetenv("DOSSHELL_PS1_FISH");
  ::unsetenv("DOSSHELL_PS1_FISH_FIELDS");
}

}  // namespace
