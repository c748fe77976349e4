// The core layer's printer status: the BIOS status bits, and how a
// printer's condition becomes the BIOS status byte: a Linux printer port's
// status register, and a print spooler's queue.
#pragma once
#include <string_view>

// Printer status bits as the BIOS reports them.
enum : int {
  lpttimeout = 0x01,
  lptioerror = 0x08,
  lptselected = 0x10,
  lptpaperout = 0x20,
  lptacknowledge = 0x40,
  lptnotbusy = 0x80,
};

namespace platform {

// A parallel port's register as LPGETSTATUS reads it: the BIOS inverts the
// acknowledge and error lines and never takes the time-out bit from it.
inline int parallel_bios_status(int reg) { return (reg & 0xF8) ^ 0x48; }

// A USB printer reports only no-error (0x08), selected (0x10) and paper
// empty (0x20); it is read as a parallel port that is never busy and has
// its acknowledge line high.
inline int usb_bios_status(int usb) { return parallel_bios_status((usb & 0x38) | 0xC0); }

// Whether a comma-separated list of printer state reasons holds one that
// starts with `prefix` (media-empty-error starts with media-empty).
inline bool has_reason(std::string_view reasons, std::string_view prefix) {
  while (!reasons.empty()) {
    std::size_t comma = reasons.find(',');
    if (reasons.substr(0, comma).substr(0, prefix.size()) == prefix) return true;
    if (comma == std::string_view::npos) break;
    reasons.remove_prefix(comma + 1);
  }
  return false;
}

// A spooler queue as a DOS printer in the same condition: `state` is the
// queue's printer-state (3 idle, 4 processing, 5 stopped), `reasons` its
// printer-state-reasons. A printer out of reach times out; one out of
// paper says so; a stopped queue, or one that refuses jobs, is an I/O
// error; one printing a job is busy.
inline int spooler_bios_status(int state, bool accepting, std::string_view reasons) {
  if (has_reason(reasons, "offline")) return 0x01;
  if (has_reason(reasons, "media-empty") || has_reason(reasons, "media-needed")) return 0x28;
  if (state == 5 || !accepting) return 0x08;
  if (state == 4) return 0x10;
  return 0x90;
}

}  // namespace platform
