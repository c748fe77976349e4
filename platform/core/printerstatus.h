// The core layer's printer status: the BIOS status bits, and how a Linux
// printer port's status register becomes the BIOS status byte.
#pragma once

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
inline int parallelbiosstatus(int reg) { return (reg & 0xF8) ^ 0x48; }

// A USB printer reports only no-error (0x08), selected (0x10) and paper
// empty (0x20); it is read as a parallel port that is never busy and has
// its acknowledge line high.
inline int usbbiosstatus(int usb) { return parallelbiosstatus((usb & 0x38) | 0xC0); }

}  // namespace platform
