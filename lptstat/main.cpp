#include "lptstat.h"

int main() { return lptstatmain(); }
