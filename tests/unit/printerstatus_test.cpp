// The BIOS printer status byte from a parallel port's register, a USB
// printer's status byte and a spooler queue's condition.
#include "core/printerstatus.h"

#include <gtest/gtest.h>

namespace {

TEST(PrinterStatus, ParallelRegisterBecomesBiosByte) {
  const struct {
    int reg, bios;
  } cases[] = {
      {0xDF, 0x90},  // on line, idle: selected and not busy
      {0x9F, 0xD0},  // acknowledge line low is reported as acknowledge
      {0x58, 0x10},  // busy
      {0x47, 0x08},  // error line low, deselected
      {0x00, 0x48}, {0xFF, 0xB0},
      {0x07, 0x48},  // the low bits, time-out among them, never come through
  };
  for (const auto &c : cases)
    EXPECT_EQ(platform::parallel_bios_status(c.reg), c.bios) << std::hex << c.reg;
}

TEST(PrinterStatus, UsbByteBecomesBiosByte) {
  const struct {
    int usb, bios;
  } cases[] = {
      {0x18, 0x90},                 // no error, selected: ready
      {0x38, 0xB0},                 // paper empty
      {0x10, 0x98},                 // error
      {0x08, 0x80},                 // not selected
      {0x00, 0x88},  {0xC7, 0x88},  // bits without meaning for a USB printer are ignored
      {0x118, 0x90},                // only the low byte counts
  };
  for (const auto &c : cases)
    EXPECT_EQ(platform::usb_bios_status(c.usb), c.bios) << std::hex << c.usb;
}

TEST(SpoolerStatus, QueueConditionBecomesBiosByte) {
  const struct {
    int state;
    bool accepting;
    const char *reasons;
    int bios;
  } cases[] = {
      {3, true, "none", 0x90},
      {4, true, "none", 0x10},
      {5, true, "paused", 0x08},
      {3, false, "none", 0x08},
      {4, true, "media-empty-error", 0x28},
      {3, true, "toner-low-warning,media-needed", 0x28},
      {3, true, "offline-report", 0x01},
      {5, false, "media-jam-error,offline-report", 0x01},
      {3, true, "cover-open-warning", 0x90},
      {3, true, "xmedia-empty", 0x90},  // a reason starting otherwise
  };
  for (const auto &c : cases)
    EXPECT_EQ(platform::spooler_bios_status(c.state, c.accepting, c.reasons), c.bios)
        << c.state << " " << c.reasons;
}

}  // namespace
