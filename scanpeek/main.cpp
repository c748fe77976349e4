#include "scanpeek.h"

int main() { return scanpeekmain(); }
