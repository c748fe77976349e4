// A child that runs getch over a keyboard that is a pipe, with a
// pseudo-terminal of its own as its screen: every key changes the screen,
// so every frame has something to send, and the frames it sent come back
// as its exit status.
#pragma once
#include <sys/ioctl.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform_test {

// Writes all of `bytes`, however slowly the pipe takes them.
void write_all(int fd, const std::string &bytes);
// Reads whatever the terminal received within `ms`; true if anything came.
bool drain(int master, int ms);
// Until the keyboard's pipe is empty: the program has read every byte. Gives
// up after ten seconds, so that a program that died fails the test instead.
void wait_until_read(int pipe_fd, int master);
// Reads what the terminal received until it has been quiet for 100 ms.
std::string received(int master);

struct KeysHandled {
  std::vector<int> codes;  // as getch gave them
  int frames = -1;         // frames sent while they were handled, and after
};

// A child whose keyboard is a pipe and whose screen is a terminal of 80x25.
struct KeyboardRun {
  int master = -1, keyboard = -1, results = -1;
  pid_t child = -1;
};

// Starts a child that reads `keys` codes and then one more, which makes it
// idle and draw. The keys typed ahead are in the pipe before the child
// starts: written after, they could come after its first getch, which would
// then draw. Its terminal has `size` from the start: resized after the fork,
// the child could ask the size before the change and miss the signal that
// tells it. `child` is negative when no terminal, pipe or child was had.
// `arriving` is a key the child itself writes to its keyboard once it has
// handled each of its first `arrivals` keys: the next key comes a few
// microseconds after the read that took the last, before the frame is
// drawn, as keys written one after another do.
KeyboardRun start_child(int keys, const std::string &typed_ahead = "",
                        winsize size = {25, 80, 0, 0}, const std::string &arriving = "",
                        int arrivals = 0);
// Waits for the child to end: the codes it read and the frames it sent.
KeysHandled finish(KeyboardRun &run);

}  // namespace platform_test
