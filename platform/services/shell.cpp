// The services layer's command interpreter: runs a command, or an
// interactive shell, with the terminal handed over as an ordinary terminal
// and taken back afterwards.
//
// An interactive shell gets its start-up code (the user's own start-up files,
// then the DOS prompt and EXIT) through a pipe it reads as /dev/fd/N, so
// nothing is left on disk whatever becomes of the program. zsh only reads
// files in a directory: it gets a private one, removed as soon as zsh has
// opened its file; where none can be written, zsh starts as sh and reads
// its code through a pipe too. Where /dev/fd names no descriptor (no /proc,
// as in a chroot) the other shells read theirs from such a file as well.
// fish takes its code as an argument, which it runs after its own
// configuration. tcsh and csh have no way to take code from anywhere but a
// file or the terminal: they run as they stand, with their own prompt.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/pathname.h"
#include "core/prompt.h"
#include "services/shell.h"
#include "terminal/session.h"
#include "terminal/terminal.h"

extern char **environ;

namespace platform {

namespace {

const char *const known_shells[] = {"bash", "zsh", "sh",   "dash", "ksh",
                                    "mksh", "ash", "posh", "yash", "fish"};

// The words of a command without shell syntax, split at blanks: it runs as
// it stands. None for a command that needs a shell to run it.
std::vector<std::string> plain_words(std::string_view command) {
  std::vector<std::string> words;
  if (command.find_first_of("\n;|&<>()$`\\\"'*?[#~=%") != std::string_view::npos) return words;
  for (size_t at = command.find_first_not_of(" \t"); at != std::string_view::npos;
       at = command.find_first_not_of(" \t", at)) {
    size_t end = std::min(command.find_first_of(" \t", at), command.size());
    words.emplace_back(command.substr(at, end - at));
    at = end;
  }
  return words;
}

bool names_a_shell(std::string_view word) {
  for (const char *shell : known_shells)
    if (basename_of(word) == shell) return true;
  return false;
}

// The start-up code of each kind of shell. @FD@ is the descriptor it came
// through (or, read from a file, the one whose end tells that the file can
// go), closed first so that no command of the shell inherits it. The prompt
// travels in the environment, never as code.
const char bashrc[] = R"(exec @FD@<&-
if [ -f ~/.bashrc ]; then . ~/.bashrc; fi
if [ -n "${DOSSHELL_PS1_BASH+set}" ]; then PS1=$DOSSHELL_PS1_BASH; fi
unset DOSSHELL_PS1_BASH DOSSHELL_PS1_ZSH DOSSHELL_PS1_SH
alias EXIT=exit
)";

// ENV is the user's again, and names its file after expansion, as the shell
// itself would have expanded it (a value that double quotes can't hold is
// taken as it stands). mksh reads ~/.mkshrc when ENV names nothing.
// bash and zsh started as sh still speak their own prompt language; zsh's
// needs its % escapes, which its sh and ksh modes turn off.
const char shrc[] = R"(exec @FD@<&-
if [ -n "${DOSSHELL_USERENV+set}" ]; then
  ENV=$DOSSHELL_USERENV
  case $ENV in
    *[\"\\]*) dosshell_rc=$ENV ;;
    *) eval "dosshell_rc=\"$ENV\"" ;;
  esac
else
  unset ENV
  dosshell_rc=
fi
unset DOSSHELL_USERENV
case ${KSH_VERSION-} in *MIRBSD*) dosshell_rc=${dosshell_rc:-$HOME/.mkshrc} ;; esac
if [ -n "$dosshell_rc" ] && [ -r "$dosshell_rc" ]; then . "$dosshell_rc"; fi
unset dosshell_rc
if [ -n "${DOSSHELL_PS1_SH+set}" ]; then
  if [ -n "${BASH_VERSION+set}" ]; then PS1=$DOSSHELL_PS1_BASH
  elif [ -n "${ZSH_VERSION+set}" ]; then setopt prompt_percent; PS1=$DOSSHELL_PS1_ZSH
  else PS1=$DOSSHELL_PS1_SH; fi
fi
unset DOSSHELL_PS1_BASH DOSSHELL_PS1_ZSH DOSSHELL_PS1_SH
alias EXIT=exit
)";

// Read as $ZDOTDIR/.zshenv. Closing the descriptor tells the program that
// the directory can go (so does the first line of the others' code, read
// from a file); ZDOTDIR is the user's again, so zsh goes on to read
// the user's own files wherever their .zshenv says they are, and the prompt
// is set just before the first one is shown, after all of them.
const char zshenv[] = R"(exec @FD@>&-
if [[ -n ${DOSSHELL_USERZDOTDIR+set} ]]; then ZDOTDIR=$DOSSHELL_USERZDOTDIR; else unset ZDOTDIR; fi
unset DOSSHELL_USERZDOTDIR
if [[ -f ${ZDOTDIR:-$HOME}/.zshenv ]]; then . "${ZDOTDIR:-$HOME}/.zshenv"; fi
dosshell_prompt() {
  precmd_functions=(${precmd_functions:#dosshell_prompt})
  unfunction dosshell_prompt
  if [[ -n ${DOSSHELL_PS1_ZSH+set} ]]; then PS1=$DOSSHELL_PS1_ZSH; fi
  unset DOSSHELL_PS1_BASH DOSSHELL_PS1_ZSH DOSSHELL_PS1_SH
  alias EXIT=exit
}
precmd_functions+=(dosshell_prompt)
)";

// zsh when no start-up file can be made anywhere: started as sh, it reads
// the code that ENV names through a pipe, as a POSIX shell does; the code
// makes it zsh again and reads the user's own files as zsh would have.
const char zsh_as_sh[] = R"(exec @FD@<&-
emulate -R zsh
if [[ -n ${DOSSHELL_USERENV+set} ]]; then ENV=$DOSSHELL_USERENV; else unset ENV; fi
unset DOSSHELL_USERENV
if [[ -f ${ZDOTDIR:-$HOME}/.zshenv ]]; then . "${ZDOTDIR:-$HOME}/.zshenv"; fi
if [[ -f ${ZDOTDIR:-$HOME}/.zshrc ]]; then . "${ZDOTDIR:-$HOME}/.zshrc"; fi
if [[ -n ${DOSSHELL_PS1_ZSH+set} ]]; then PS1=$DOSSHELL_PS1_ZSH; fi
unset DOSSHELL_PS1_BASH DOSSHELL_PS1_ZSH DOSSHELL_PS1_SH
alias EXIT=exit
)";

// fish's code, run after its own configuration: the prompt is a format and
// the values it needs (see prompt_fields), read from the environment as data.
// An empty fish_title keeps the terminal's title, which nothing would set
// back once the shell has ended.
const char fish_init[] = R"(if set -q DOSSHELL_PS1_FISH
  set -g dosshell_format "$DOSSHELL_PS1_FISH"
  set -g dosshell_fields (string split '' -- "$DOSSHELL_PS1_FISH_FIELDS")
  function fish_prompt
    set -l values
    for field in $dosshell_fields
      switch $field
        case p; set -a values $PWD
        case t; set -a values (date +%H:%M:%S)
        case d; set -a values (date '+%a %m-%d-%Y')
      end
    end
    printf "$dosshell_format" $values
  end
end
function fish_title; end
set -e DOSSHELL_PS1_FISH DOSSHELL_PS1_FISH_FIELDS
function EXIT; exit; end
)";

// The start-up code with the number of its descriptor filled in.
std::string startup_code(const char *text, int fd) {
  std::string code = text;
  std::string number = std::to_string(fd);
  for (size_t at = code.find("@FD@"); at != std::string::npos; at = code.find("@FD@", at))
    code.replace(at, 4, number);
  return code;
}

// The number the child shell knows a descriptor by: its own, when the start-up
// code can name it (dash reads one digit only), else 9.
int child_number(int fd) { return fd <= 9 ? fd : 9; }

// Everything a child needs, prepared in the parent so that the child only
// has to exec; what it leaves behind goes when it goes.
struct ShellLaunch {
  std::string program;  // what is run, when it is not args[0]
  std::vector<std::string> args;
  std::vector<std::string> environment;  // NAME=value
  int inherited = -1;                    // the parent's copy of the descriptor the child keeps
  int ack = -1;                          // readable or hung up once the shell has opened its file
  std::string startup_dir;
  std::string startup_file;  // its name in startup_dir

  ShellLaunch() {
    for (char **e = environ; *e; ++e) environment.emplace_back(*e);
  }
  ShellLaunch(const ShellLaunch &) = delete;
  ShellLaunch &operator=(const ShellLaunch &) = delete;
  ~ShellLaunch() {
    close_inherited();
    close_ack();
    remove_startup_dir();
  }

  void set(std::string_view name, std::string_view value) {
    std::string setting = std::string(name) + "=" + std::string(value);
    for (std::string &e : environment)
      if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=') {
        e = setting;
        return;
      }
    environment.push_back(setting);
  }
  void close_inherited() {
    if (inherited >= 0) ::close(inherited);
    inherited = -1;
  }
  void close_ack() {
    if (ack >= 0) ::close(ack);
    ack = -1;
  }
  void remove_startup_dir() {
    if (startup_dir.empty()) return;
    if (!startup_file.empty()) ::unlink((startup_dir + "/" + startup_file).c_str());
    ::rmdir(startup_dir.c_str());
    startup_dir.clear();
  }
};

// A pipe holding `text`, its read end for the child. False when it could
// not be made or the text does not fit.
bool pipe_startup(ShellLaunch &launch, const char *text, int &child_fd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  child_fd = child_number(fds[0]);
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);  // the code fits a pipe: never wait
  bool written = write_all(fds[1], startup_code(text, child_fd));
  ::close(fds[1]);
  if (!written) {
    ::close(fds[0]);
    return false;
  }
  launch.inherited = fds[0];
  return true;
}

bool write_new_file(const std::string &path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = write_all(fd, text);
  return ::close(fd) == 0 && written;
}

// A shell expands ENV before it opens the file: a path for it may hold
// nothing that expands.
bool keeps_its_form(std::string_view path) {
  return path.find_first_not_of(
             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-") ==
         std::string_view::npos;
}

// The start-up file `name` in a private directory of TMPDIR, or else of
// /tmp: the first where both can be made (a directory on a full file system
// can be made while its file cannot), and whose path stays as it is when
// `expanded` says the shell expands it.
bool make_startup_file(ShellLaunch &launch, const char *name, std::string_view code,
                       bool expanded) {
  const char *tmp_dir = std::getenv("TMPDIR");
  for (const char *base : {tmp_dir, static_cast<const char *>("/tmp")}) {
    if (!base || base[0] != '/' || (expanded && !keeps_its_form(base))) continue;
    std::string pattern = std::string(base) + "/dosshell.XXXXXX";
    if (!::mkdtemp(pattern.data())) continue;
    launch.startup_dir = pattern;
    launch.startup_file = name;
    if (write_new_file(pattern + "/" + name, code)) return true;
    launch.remove_startup_dir();
  }
  return false;
}

// The start-up code in a file of a private directory, its path in `path`.
// The code's first line closes the descriptor the child keeps, which tells
// the program that the directory can go.
bool file_startup(ShellLaunch &launch, const char *text, const char *name, bool expanded,
                  std::string &path) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  launch.ack = fds[0];
  launch.inherited = fds[1];
  if (!make_startup_file(launch, name, startup_code(text, child_number(fds[1])), expanded)) {
    launch.close_inherited();
    launch.close_ack();
    return false;
  }
  path = launch.startup_dir + "/" + name;
  return true;
}

// Whether /dev/fd/N opens the program's own descriptor N: without /proc it
// names nothing, or what a chroot's /dev happens to hold.
bool descriptor_path(int fd) {
  struct stat named {
  }, open{};
  std::string path = "/dev/fd/" + std::to_string(fd);
  return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// The path the shell reads its start-up code from: a pipe as /dev/fd/N
// where that names it, else a file, whose path the shell expands when
// `expanded` says so.
bool startup_path(ShellLaunch &launch, const char *text, bool expanded, std::string &path) {
  int child_fd = -1;
  if (pipe_startup(launch, text, child_fd)) {
    if (descriptor_path(launch.inherited)) {
      path = "/dev/fd/" + std::to_string(child_fd);
      return true;
    }
    launch.close_inherited();
  }
  return file_startup(launch, text, "startup", expanded, path);
}

bool zsh_startup(ShellLaunch &launch) {
  std::string path;
  if (!file_startup(launch, zshenv, ".zshenv", false, path)) return false;
  if (const char *user = std::getenv("ZDOTDIR")) launch.set("DOSSHELL_USERZDOTDIR", user);
  launch.set("ZDOTDIR", launch.startup_dir);
  return true;
}

// The start-up code in the file that ENV names, for a shell that reads ENV;
// the user's ENV goes with it.
bool env_startup(ShellLaunch &launch, const char *code) {
  std::string path;
  if (!startup_path(launch, code, true, path)) return false;
  if (const char *user = std::getenv("ENV")) launch.set("DOSSHELL_USERENV", user);
  launch.set("ENV", path);
  return true;
}

void prepare_shell(ShellLaunch &launch, const std::string &path) {
  ShellKind kind = shell_kind_of(path);
  if (const char *prompt = std::getenv("PROMPT")) {
    if (kind == ShellKind::fish) {
      launch.set("DOSSHELL_PS1_FISH", translate_prompt(prompt, ShellKind::fish));
      launch.set("DOSSHELL_PS1_FISH_FIELDS", prompt_fields(prompt));
    } else {
      launch.set("DOSSHELL_PS1_BASH", translate_prompt(prompt, ShellKind::bash));
      launch.set("DOSSHELL_PS1_ZSH", translate_prompt(prompt, ShellKind::zsh));
      launch.set("DOSSHELL_PS1_SH", translate_prompt(prompt, ShellKind::posix));
    }
  }
  launch.args.push_back(path);
  std::string rc_file;
  switch (kind) {
    case ShellKind::bash:
      if (startup_path(launch, bashrc, false, rc_file))
        launch.args.insert(launch.args.end(), {"--rcfile", rc_file});
      break;
    case ShellKind::zsh:
      if (zsh_startup(launch)) break;
      launch.close_inherited();
      launch.close_ack();
      if (env_startup(launch, zsh_as_sh)) {
        launch.program = path;
        launch.args[0] = "sh";
      }
      break;
    case ShellKind::posix: env_startup(launch, shrc); break;
    case ShellKind::fish: launch.args.push_back(std::string("--init-command=") + fish_init); break;
  }
  launch.args.push_back("-i");
}

std::vector<char *> pointers(std::vector<std::string> &strings) {
  std::vector<char *> out;
  for (std::string &s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Only async-signal-safe calls between fork and exec. An exec that fails
// sends its errno through `report`.
[[noreturn]] void exec_child(const char *program, char *const *argv, char *const *envp,
                             int inherited, int report) {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGQUIT, SIG_DFL);
  std::signal(SIGPIPE, SIG_DFL);
  terminal_for_child();
  if (inherited >= 0) {
    int target = child_number(inherited);
    if (target == inherited) {
      ::fcntl(inherited, F_SETFD, 0);
    } else {
      ::dup2(inherited, target);
    }
  }
  // COMSPEC may name the shell without its directory.
  ::execvpe(program, argv, envp);
  int error = errno;
  ssize_t ignored = ::write(report, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

// The private directory goes once the shell has opened its file, or has ended,
// or after a wait long enough for any start-up.
void remove_startup_dir_when_read(ShellLaunch &launch, pid_t child) {
  if (launch.startup_dir.empty()) return;
  for (int waited = 0; waited < 10000; waited += 100) {
    pollfd p{launch.ack, POLLIN, 0};
    int ready = ::poll(&p, 1, 100);
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == child)
      break;
  }
  launch.remove_startup_dir();
}

// The status as waitpid gives it; `exec_error` is the errno of a child that
// could not be started, else 0.
int run_child(ShellLaunch &launch, int &exec_error) {
  std::vector<char *> argv = pointers(launch.args);
  std::vector<char *> envp = pointers(launch.environment);
  int report[2] = {-1, -1};
  exec_error = 0;
  if (::pipe2(report, O_CLOEXEC) != 0) {
    exec_error = errno;
    return -1;
  }
  struct sigaction ignore {
  }, old_int{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Ctrl+C in the child reaches the whole foreground group: only the child
  // should act on it.
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  pid_t pid = ::fork();
  const char *program = launch.program.empty() ? argv[0] : launch.program.c_str();
  if (pid == 0) exec_child(program, argv.data(), envp.data(), launch.inherited, report[1]);
  ::close(report[1]);
  launch.close_inherited();
  int status = -1;
  if (pid > 0) {
    note_terminal_child(pid);
    remove_startup_dir_when_read(launch, pid);
    status = wait_for_terminal_child(pid);
    note_terminal_child(0);
    int error = 0;
    if (::read(report[0], &error, sizeof error) == sizeof error) exec_error = error;
  } else {
    exec_error = errno;
  }
  ::close(report[0]);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return status;
}

}  // namespace

}  // namespace platform

platform::CommandRun platform::run_command(const char *command) {
  using namespace platform;
  handover_frame();
  lend_terminal();
  CommandRun run;
  {
    ShellLaunch launch;
    if (std::string mark = held_screen_mark(); !mark.empty())
      launch.set(held_screen_variable, mark);
    std::vector<std::string> words = plain_words(command);
    if (words.size() == 1 && names_a_shell(words[0])) {
      prepare_shell(launch, words[0]);
    } else if (!words.empty()) {
      launch.args = words;
    } else {
      launch.args = {"/bin/sh", "-c", command};
    }
    run.program = launch.program.empty() ? launch.args[0] : launch.program;
    run.status = run_child(launch, run.exec_error);
  }
  resume_terminal();
  the_session().shown.valid = false;
  return run;
}
