// Lets in-process tests see what is printed without a printer.
#pragma once
#include <string>

// From now on status reads return `status` and printed bytes are kept in
// memory instead of reaching the printer.
void printer_capture(int status);
// Everything printed since printer_capture.
std::string printer_captured();
// Back to the printer named by LPT1; what was captured is dropped.
void printer_release();
// Ends the current job and waits until every job handed over so far has
// been delivered or has failed. The program itself never waits so.
void printer_wait();
