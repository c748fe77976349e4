/*
 * Runs a forked child that reads key codes from a pipe and draws on a pseudo-terminal, while the
 * test holds the other ends. start_child makes the channels and forks; the child returns its codes
 * through a second pipe and its frame count as its exit status. finish collects both and closes
 * the descriptors, so a run can be finished once.
 */
#include "tests/support/keyboardrun.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dos/consoledevice.h"
#include "platform/console.h"
#include "terminal/session.h"

namespace platform_test {

void write_all(int fd, const std::string &bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<std::size_t>(n);
  }
}

bool drain(int master, int ms) {
  pollfd p{master, POLLIN, 0};
  bool any = false;
  char buf[4096];
  while (::poll(&p, 1, ms) > 0 && ::read(master, buf, sizeof buf) > 0) {
    any = true;
    // Only the first poll waits; later ones take what is already there.
    ms = 0;
  }
  return any;
}

void wait_until_read(int pipe_fd, int master) {
  int unread = 1;
  for (int tries = 0; unread > 0 && tries < 10000; ++tries) {
    // Each try empties the terminal, so that a child blocked on sending a frame can get to its
    // next key; with nothing to read it is also the 1 ms pause.
    drain(master, 1);
    ASSERT_EQ(::ioctl(pipe_fd, FIONREAD, &unread), 0);
  }
  ASSERT_EQ(unread, 0) << "the program stopped reading its keys";
}

std::string received(int master) {
  std::string out;
  pollfd p{master, POLLIN, 0};
  char buf[4096];
  for (ssize_t n; ::poll(&p, 1, 100) > 0 && (n = ::read(master, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  return out;
}

namespace {

// The child: every key changes the screen, so every frame has something to
// send. After `keys` codes it reads one more, which makes it idle and draw.
// Once each of its first `arrivals` keys is handled, `arriving` goes to the
// keyboard (a 0 begins an extended key, whose code follows).
[[noreturn]] void handle_keys(int keys, int results, int keyboard, const std::string &arriving,
                              int arrivals) {
  platform::set_console_device(platform::terminal_device());
  platform::begin_full_screen();
  std::string codes;
  for (int i = 0; i <= keys; ++i) {
    int code = getch();
    codes += static_cast<char>(code);
    // With i = 85 an H goes to column 6, row 2. At i = 2000 the first cell comes round again, but
    // gets Y over its A, so it still changes.
    platform::the_session().virtual_screen.at(1 + i % 80, 1 + i / 80 % 25) =
        platform::Cell{static_cast<unsigned char>('A' + i % 26), 0x07};
    if (code != 0 && arrivals > 0) {
      --arrivals;
      write_all(keyboard, arriving);
    }
  }
  ssize_t ignored = ::write(results, codes.data(), codes.size());
  (void)ignored;
  ::_exit(platform::the_session().frames);
}

}  // namespace

KeyboardRun start_child(int keys, const std::string &typed_ahead, winsize size,
                        const std::string &arriving, int arrivals) {
  KeyboardRun run;
  int slave = -1, input[2], output[2];
  if (::openpty(&run.master, &slave, nullptr, nullptr, &size) != 0 || ::pipe(input) != 0 ||
      ::pipe(output) != 0)
    return run;
  // Nothing reads the pipe yet: typed_ahead must fit in its buffer, or this write blocks for good.
  write_all(input[1], typed_ahead);
  run.child = ::fork();
  if (run.child == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    handle_keys(keys, output[1], input[1], arriving, arrivals);
  }
  // While the parent held output[1] open, the read loop in finish would never see the end of the
  // codes.
  for (int fd : {slave, input[0], output[1]}) ::close(fd);
  run.keyboard = input[1];
  run.results = output[0];
  return run;
}

KeysHandled finish(KeyboardRun &run) {
  KeysHandled out;
  char buf[8192];
  for (ssize_t n; (n = ::read(run.results, buf, sizeof buf)) > 0;)
    for (ssize_t i = 0; i < n; ++i) out.codes.push_back(static_cast<unsigned char>(buf[i]));
  int status = 0;
  drain(run.master, 0);
  ::waitpid(run.child, &status, 0);
  // A child ended by a signal has no count to give: -1.
  out.frames = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  for (int fd : {run.master, run.keyboard, run.results}) ::close(fd);
  return out;
}

}  // namespace platform_test
