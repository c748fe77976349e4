// The viewer's program-wide state and its operations.
#pragma once
#include <cstdio>

constexpr int maxentries = 3125;  // entries the line table holds
constexpr int pagelines = 22;     // entries on a page
constexpr int piecelimit = 78;    // fgets limit: at most 77 characters a piece

// The line table and the page on screen.
extern char *ptrarray[maxentries];
extern int numlines;   // index of the last entry; -1 for an empty file
extern int top;        // first entry on the page
extern int bottom;     // last entry on the page, always top + 21
extern std::FILE *fp;  // the stream of the file shown
// The file shown is still coming (a pipe, not a regular file): its pieces
// are read between keys as they arrive, until it ends or the table is full.
extern bool streaming;

// Line table and paging.
int readfile(std::FILE *stream, char **table);
void readingnotice(const char *name);
void displayfile();
void shift(int interval);
void redrawpage();

// Line table of a file that is still coming.
void readstart();
void takearrived();
void waitformore(int wanted);

// Screens of the viewer.
void drawviewscreen();
void drawopenscreen();
char *cgets(char *buffer);
[[noreturn]] void goexit();

// Help, printing and shell.
void helpscreen();
int testprint(int status);
void printfile();
void dosshell();

// Start-up and the command loop; neither returns.
[[noreturn]] void viewmain(int numargs, char **argc);
[[noreturn]] void menu(char **argc);
