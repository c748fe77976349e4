#pragma once

// Names each set bit of a printer status byte, a line each.
void reportstatus(int status);
// The whole program: prompt, one key, one status read, the report.
int lptstatmain();
