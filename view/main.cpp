#include "view.h"

int main(int numargs, char **argc) { viewmain(numargs, argc); }
