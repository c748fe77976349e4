// The DOS layer's printer calls: the BIOS service and the printer device,
// on the console's device.
#include <cstring>

#include "dos/consoledevice.h"
#include "platform/printer.h"
#include "services/printing.h"

int biosprint(int cmd, int abyte, int port) {
  if (port != 0) return lpttimeout;
  const platform::ConsoleDevice &device = platform::the_device();
  if (cmd == 0) {
    char byte = static_cast<char>(abyte);
    device.print_bytes(&byte, 1);
  } else if (cmd == 2) {
    device.end_print_job();
  }
  return device.printer_status();
}

void dos::print_bytes(const char *bytes, std::size_t count) {
  if (count > 0) platform::the_device().print_bytes(bytes, count);
}

void dos::print_text(const char *text) { print_bytes(text, std::strlen(text)); }

void dos::end_print_job() { platform::the_device().end_print_job(); }

// Only a name for the user: no device needs to see it.
void dos::set_print_title(const char *name) { platform::printer_title(name); }
