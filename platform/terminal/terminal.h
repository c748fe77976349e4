// The terminal layer's ownership of the real terminal: which descriptors are the keyboard and the
// screen, their modes, the signals that stop, continue or end the program,
// and the one restore path that every way out of the program reaches.
#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

// The keyboard is standard input and the screen standard output, unless
// use_controlling_terminal moves them.
int keyboard_fd();
int screen_fd();
bool keyboard_is_terminal();
bool screen_is_terminal();

// Keys come from the controlling terminal (/dev/tty) when standard input is
// not a terminal, and the screen goes there when standard output is not one,
// so that both stay data. False, with errno set, when there is no terminal.
bool use_controlling_terminal();

// Raw, unechoed keys, no signals from Ctrl+C. Output processing stays on, so
// lines a program prints still look like ordinary terminal output.
void take_keyboard();
// Whether the keyboard has those raw keys now, where a read never waits: it
// gives what has arrived, or nothing, which then is no end of the input.
bool key_reads_never_wait();
// The terminal's suspend character (stty susp, Ctrl-Z unless set otherwise)
// as the program found it; -1 when it has none or keys are not taken.
int suspend_character();
// Stops the program as the suspend character would in line mode: the
// terminal goes back as it was and the job stops, unless nothing could
// continue it. It returns once the program is continued.
void suspend_program();

// The terminal's own screen, given over to the program until the end. It
// appears with the first frame sent.
void take_screen();
bool holds_screen();
// Sends a frame to the screen together with the mode switches still due
// (the full screen, the key modes), in one write. With an empty frame,
// sends only the modes: a program whose output is a pipe gets its keys in
// the same modes too. False when the terminal failed.
bool send_to_screen(std::string_view frame);

// Back to the terminal as it was, for a child: cooked, cursor shown,
// colours reset, autowrap on. resume_terminal takes it back, the terminal's
// foreground included, whatever became of the child.
void lend_terminal();
void resume_terminal();
// Set for a program run with the terminal lent while this one holds the
// full screen (held_screen_mark() names the terminal): one that finds it on
// the same terminal draws on that screen and leaves it as it is.
constexpr char held_screen_variable[] = "DOSVIEW_HELD_SCREEN";
std::string held_screen_mark();  // empty when the full screen is not held
// Called in a child just forked to be given the terminal: its standard
// input and output are the keyboard and the screen, and so is its standard
// error unless that is a terminal already. Where the program has the
// terminal's foreground, the child gets it, as a job of its own.
void terminal_for_child();
// The child the terminal is lent to (0 when none), just forked: its job
// gets the foreground (from this side too). If the program is killed
// meanwhile, the child's job is hung up too.
void note_terminal_child(pid_t child);
// Waits for that child to end and returns its wait status. A child that
// stops (a shell's suspend) stops this program too, handing the stop on to
// whatever runs it; on continuing, the child continues.
int wait_for_terminal_child(pid_t child);

// Everything back as it was before the program started, the screen left
// cleared: then `farewell` is written to the terminal's own screen. Safe to
// call again, and from a signal handler (without a farewell); it never
// waits long on a terminal that does not read its output.
void restore_terminal(std::string_view farewell = {});

// Writes every byte, retrying after interruptions, short writes and a
// descriptor that would block. False when the descriptor fails, or, with
// `ends_on_stop`, when the program is stopped and continued before the last
// byte went out: the rest is dropped then.
bool write_all(int fd, std::string_view bytes, bool ends_on_stop = false);

// What the stop and ending signals' handlers call before they give the
// terminal back (unless a child has it), to read what the terminal still
// owes the program. Async-signal-safe.
void before_signal_leave(void (*settle)());

// The screen's size; 80x25 when it can't be told.
void terminal_size(int &cols, int &rows);

// A descriptor that becomes readable when the screen must be drawn again in
// full (the terminal was resized, or the program continued after a stop),
// and the call that consumes that notice.
int resize_notifier();
bool take_resize_notice();

}  // namespace platform
