// system: runs a command, or an interactive shell, with the terminal handed
// over as an ordinary terminal and taken back afterwards.
#include <sys/wait.h>
#include <cerrno>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "printer.h"
#include "prompt.h"
#include "runtime.h"
#include "session.h"
#include "terminal.h"

namespace platform {

namespace {

// Matched exactly against the last part of the path. Any other command, a shell not listed here
// included, is run through /bin/sh -c, without a translated prompt or start-up files.
const char *const knownshells[] = {"bash", "zsh", "sh", "dash", "ksh", "mksh", "ash", "posh", "yash"};

std::string basenameof(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// True only for a lone shell name or path: "/bin/bash" matches as "bash", while "bash -c ls"
// contains a space and goes to /bin/sh -c.
bool namesashell(std::string_view command) {
  if (command.empty() || command.find_first_of(" \t\n;|&<>") != std::string_view::npos) return false;
  std::string name = basenameof(command);
  for (const char *shell : knownshells)
    if (name == shell) return true;
  return false;
}

// The start-up files of the child shell: the user's own, then the prompt
// and EXIT. The prompt text travels in the environment, never as code.
const char bashrc[] =
    "if [ -f \"$HOME/.bashrc\" ]; then . \"$HOME/.bashrc\"; fi\n"
    "if [ -n \"${DOSSHELL_PS1_BASH+set}\" ]; then PS1=$DOSSHELL_PS1_BASH; fi\n"
    "unset DOSSHELL_PS1_BASH DOSSHELL_PS1_ZSH DOSSHELL_PS1_SH\n"
    "alias EXIT=exit\n";

// zsh looks for each start-up file in ZDOTDIR. The user's .zshenv runs with their own directory
// there; then the temporary one is put back, or zsh would not find the .zshrc written below.
const char zshenv[] =
    "DOSSHELL_ZDOTDIR=$ZDOTDIR\n"
    "ZDOTDIR=${DOSSHELL_USERZDOTDIR:-$HOME}\n"
    "if [ -f \"$ZDOTDIR/.zshenv\" ]; then . \"$ZDOTDIR/.zshenv\"; fi\n"
    "ZDOTDIR=$DOSSHELL_ZDOTDIR\n";

// Gives ZDOTDIR back for good, unset if the user had none. PS1 is set after the user's .zshrc so
// that the file can't override it.
const char zshrc[] =
    "ZDOTDIR=${DOSSHELL_USERZDOTDIR:-$HOME}\n"
    "if [ -z \"${DOSSHELL_USERZDOTDIR+set}\" ]; then unset ZDOTDIR; fi\n"
    "unset DOSSHELL_USERZDOTDIR DOSSHELL_ZDOTDIR\n"
    "if [ -f \"${ZDOTDIR:-$HOME}/.zshrc\" ]; then . \"${ZDOTDIR:-$HOME}/.zshrc\"; fi\n"
    "if [ -n \"${DOSSHELL_PS1_ZSH+set}\" ]; then PS1=$DOSSHELL_PS1_ZSH; fi\n"
    "unset DOSSHELL_PS1_BASH DOSSHELL_PS1_ZSH DOSSHELL_PS1_SH\n"
    "alias EXIT=exit\n";

// bash or zsh started as sh still speak their own prompt language.
const char shrc[] =
    "if [ -n \"${DOSSHELL_USERENV:-}\" ] && [ -f \"$DOSSHELL_USERENV\" ]; then . \"$DOSSHELL_USERENV\"; fi\n"
    "unset DOSSHELL_USERENV\n"
    "if [ -n \"${DOSSHELL_PS1_SH+set}\" ]; then\n"
    "  if [ -n \"${BASH_VERSION+set}\" ]; then PS1=$DOSSHELL_PS1_BASH\n"
    "  elif [ -n \"${ZSH_VERSION+set}\" ]; then PS1=$DOSSHELL_PS1_ZSH\n"
    "  else PS1=$DOSSHELL_PS1_SH; fi\n"
    "fi\n"
    "unset DOSSHELL_PS1_BASH DOSSHELL_PS1_ZSH DOSSHELL_PS1_SH\n"
    "alias EXIT=exit\n";

void writefile(const std::filesystem::path &path, const char *text) { std::ofstream(path) << text; }

// The argument vector and environment changes of an interactive shell,
// prepared in the parent so the child only has to exec.
struct shelllaunch {
  std::vector<std::string> args;
  // Applied in the child only, so the program's own environment stays unchanged.
  std::vector<std::pair<std::string, std::string>> environment;
  // Empty for a plain command or when mkdtemp failed; otherwise dos::system deletes it once the
  // child has ended.
  std::filesystem::path startupdir;
};

shelllaunch prepareshell(const std::string &path) {
  shelllaunch launch;
  const char *tmp = std::getenv("TMPDIR");
  std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/dosshell.XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so it needs a writable, null-terminated buffer.
  std::vector<char> dir(base.begin(), base.end());
  dir.push_back('\0');
  if (::mkdtemp(dir.data())) launch.startupdir = dir.data();
  shellkind kind = shellkindof(path);
  // All three forms are passed on whatever the kind, because only shrc, once running, can tell
  // whether sh is really bash or zsh.
  if (const char *prompt = std::getenv("PROMPT")) {
    launch.environment.emplace_back("DOSSHELL_PS1_BASH", translateprompt(prompt, shellkind::bash));
    launch.environment.emplace_back("DOSSHELL_PS1_ZSH", translateprompt(prompt, shellkind::zsh));
    launch.environment.emplace_back("DOSSHELL_PS1_SH", translateprompt(prompt, shellkind::posix));
  }
  launch.args.push_back(path);
  const auto &d = launch.startupdir;
  // Without a directory the shell still starts, reading just the user's own files.
  if (d.empty()) {
    launch.args.push_back("-i");
  } else if (kind == shellkind::bash) {
    writefile(d / "bashrc", bashrc);
    // --rcfile replaces ~/.bashrc, which is why the written file sources it. bash wants long
    // options before single-letter ones.
    launch.args.insert(launch.args.end(), {"--rcfile", (d / "bashrc").string(), "-i"});
  } else if (kind == shellkind::zsh) {
    writefile(d / ".zshenv", zshenv);
    writefile(d / ".zshrc", zshrc);
    if (const char *user = std::getenv("ZDOTDIR")) launch.environment.emplace_back("DOSSHELL_USERZDOTDIR", user);
    launch.environment.emplace_back("ZDOTDIR", d.string());
    launch.args.push_back("-i");
  } else {
    writefile(d / "shrc", shrc);
    if (const char *user = std::getenv("ENV")) launch.environment.emplace_back("DOSSHELL_USERENV", user);
    launch.environment.emplace_back("ENV", (d / "shrc").string());
    launch.args.push_back("-i");
  }
  return launch;
}

[[noreturn]] void execlaunch(const shelllaunch &launch) {
  for (const auto &[name, value] : launch.environment) ::setenv(name.c_str(), value.c_str(), 1);
  std::vector<char *> argv;
  for (const auto &a : launch.args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  // COMSPEC may name the shell without its directory.
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// Returns the raw wait status: exit code 3 gives 768. It stays -1 when fork fails.
int runchild(const shelllaunch &launch) {
  struct sigaction ignore {}, oldint {}, oldquit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Ctrl+C in the child reaches the whole foreground group: only the child
  // should act on it.
  sigaction(SIGINT, &ignore, &oldint);
  sigaction(SIGQUIT, &ignore, &oldquit);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Ignored signals stay ignored across exec, so without these resets the child could not be
    // interrupted with Ctrl+C.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGQUIT, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
    execlaunch(launch);
  }
  int status = -1;
  if (pid > 0) {
    // Lets the fatal signal handler hang up the child. Cleared after the wait, since a reaped pid
    // may be reused by another process.
    noteterminalchild(pid);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    noteterminalchild(0);
  }
  sigaction(SIGINT, &oldint, nullptr);
  sigaction(SIGQUIT, &oldquit, nullptr);
  return status;
}

}  // namespace

}  // namespace platform

int dos::system(const char *command) {
  using namespace platform;
  startsession();
  session &s = thesession();
  if (!command) return ::access(dos::getenv("COMSPEC"), X_OK) == 0;
  if (s.scripted) {
    s.commands.push_back({command, std::getenv("PROMPT") ? std::getenv("PROMPT") : ""});
    return 0;
  }
  prnendjob();
  // The frame must go out before the terminal is lent: sendtoscreen would otherwise switch keypad
  // transmit mode on again under the child.
  handoverframe();
  lendterminal();
  shelllaunch launch;
  if (namesashell(command)) {
    launch = prepareshell(command);
  } else {
    launch.args = {"/bin/sh", "-c", command};
  }
  int status = runchild(launch);
  if (!launch.startupdir.empty()) {
    // With an error code a failed removal doesn't throw, so resumeterminal is still reached.
    std::error_code ignored;
    std::filesystem::remove_all(launch.startupdir, ignored);
  }
  resumeterminal();
  // The child may have written anywhere on the screen, so what was last shown no longer counts.
  s.shown.valid = false;
  return status;
}
