// A fuzz input read as a script of console calls, for the console and
// renderer targets. Each call starts with a byte whose value modulo 10
// picks it; its arguments are the bytes after it (0 once the input ends).
//   0 window: four bytes, columns taken modulo 83 and rows modulo 28, so
//     that rectangles just off the screen come up as often as ones on it
//   1 textcolor, 2 textbackground: one byte, as a signed value
//   3 clrscr
//   4 text: a length byte (modulo 96), then that many bytes of text
//   5 one character, any byte
//   6 a run of 80 copies of the next byte, to reach the wrap and scroll
//   7 show the screen (the renderer target draws a frame)
//   8 the terminal changes under the program: the renderer target either
//     shows the too-small notice or forgets what the terminal holds,
//     as after a shell, by the next byte
//   9 text through standard output: a length byte, then the text
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_script {

enum class Call {
  window,
  textcolor,
  textbackground,
  clrscr,
  text,
  character,
  run,
  show,
  upset,
  standard_output
};
constexpr int calls = 10;

struct Step {
  Call kind = Call::show;
  int args[4] = {0, 0, 0, 0};
  std::string text;
};

struct Reader {
  const std::uint8_t *data;
  std::size_t size;
  std::size_t at = 0;

  bool done() const { return at >= size; }
  int byte() { return at < size ? data[at++] : 0; }
};

inline std::string text_of(Reader &r, std::size_t length) {
  std::string text;
  while (text.size() < length && !r.done()) text += static_cast<char>(r.byte());
  return text;
}

inline Step next(Reader &r) {
  Step s;
  s.kind = static_cast<Call>(r.byte() % calls);
  switch (s.kind) {
    case Call::window:
      s.args[0] = r.byte() % 83;
      s.args[1] = r.byte() % 28;
      s.args[2] = r.byte() % 83;
      s.args[3] = r.byte() % 28;
      break;
    case Call::textcolor:
    case Call::textbackground: s.args[0] = static_cast<signed char>(r.byte()); break;
    case Call::text:
    case Call::standard_output: s.text = text_of(r, static_cast<std::size_t>(r.byte() % 96)); break;
    case Call::character: s.text = std::string(1, static_cast<char>(r.byte())); break;
    case Call::run: s.text = std::string(80, static_cast<char>(r.byte())); break;
    case Call::upset: s.args[0] = r.byte(); break;
    case Call::clrscr:
    case Call::show: break;
  }
  return s;
}

}  // namespace fuzz_script
