// The key decoder under any bytes, split anywhere, with any timing.
//
// The input is a script of arrivals. Each record starts with a header byte:
// bits 0-5 + 1 are the number of stream bytes that follow and arrive
// together (fewer at the end of the input); bit 6 set means that the wait
// then runs out before anything else arrives; a header with bit 7 set
// brings no bytes and only lets the wait run out. The end of the script is
// the end of input.
//
// The decoder is driven the way getch drives it, and must
// - give only DOS codes: one code 1-255, or 0 and a scan code 1-255;
// - take every byte of the stream exactly once, and at least one byte
//   whenever it does not ask for more;
// - never ask for more once the wait has run out, and never leave a
//   request for more without a bounded wait;
// - give the same codes however the stream was split, as long as the wait
//   never ran out with bytes pending.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/keydecoder.h"

namespace {

[[noreturn]] void finding(const char *what, const std::string &stream) {
  std::fprintf(stderr, "key decoder: %s\nstream (%zu bytes):", what, stream.size());
  for (unsigned char b : stream) std::fprintf(stderr, " %02x", b);
  std::fprintf(stderr, "\n");
  std::abort();
}

struct Driver {
  std::string stream;   // every byte that arrived, in order
  std::string pending;  // arrived, not yet taken
  std::size_t taken = 0;
  std::vector<int> codes;
};

void check_codes(const platform::DecodedKey &k, const std::string &stream) {
  if (k.count < 0 || k.count > 2) finding("code count outside 0-2", stream);
  if (k.count == 1 && (k.codes[0] < 1 || k.codes[0] > 255))
    finding("ordinary code outside 1-255", stream);
  if (k.count == 2 && (k.codes[0] != 0 || k.codes[1] < 1 || k.codes[1] > 255))
    finding("extended key is not 0 and a scan code 1-255", stream);
}

// Decodes what is pending; with `expired`, the wait for more has run out.
void decode_pending(Driver &d, bool expired) {
  while (!d.pending.empty()) {
    platform::DecodedKey k = platform::decode_key(d.pending, expired);
    if (k.need_more) {
      if (expired) finding("asks for more after the wait ran out", d.stream);
      if (k.consumed != 0 || k.count != 0)
        finding("asks for more but takes bytes or gives codes", d.stream);
      int wait = platform::key_wait_milliseconds(d.pending);
      if (wait <= 0 || wait > 1000) finding("asks for more without a short bounded wait", d.stream);
      return;
    }
    if (k.consumed == 0) finding("takes no byte without asking for more", d.stream);
    if (k.consumed > d.pending.size()) finding("takes more bytes than arrived", d.stream);
    check_codes(k, d.stream);
    d.codes.insert(d.codes.end(), k.codes, k.codes + k.count);
    d.taken += k.consumed;
    d.pending.erase(0, k.consumed);
  }
}

// The whole stream at once, then the end of input.
std::vector<int> decode_whole(const std::string &stream) {
  Driver d;
  d.stream = d.pending = stream;
  decode_pending(d, false);
  decode_pending(d, true);
  return d.codes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Driver d;
  // Stream length when the wait first ran out with bytes pending: a key cut
  // there may rightly decode otherwise than the whole stream at once.
  std::size_t first_cut = SIZE_MAX;
  std::size_t at = 0;
  while (at < size) {
    std::uint8_t header = data[at++];
    if (!(header & 0x80)) {
      std::size_t length = (header & 0x3f) + 1u;
      if (length > size - at) length = size - at;
      d.stream.append(reinterpret_cast<const char *>(data + at), length);
      d.pending.append(reinterpret_cast<const char *>(data + at), length);
      at += length;
      decode_pending(d, false);
    }
    if (header & 0xc0) {
      if (!d.pending.empty() && first_cut == SIZE_MAX) first_cut = d.stream.size();
      decode_pending(d, true);
    }
  }
  decode_pending(d, true);  // input ended
  if (!d.pending.empty() || d.taken != d.stream.size())
    finding("bytes left undecoded at the end of input", d.stream);
  bool cut_before_end = first_cut < d.stream.size();
  if (!cut_before_end && d.codes != decode_whole(d.stream))
    finding("codes depend on how the stream was split", d.stream);
  return 0;
}
