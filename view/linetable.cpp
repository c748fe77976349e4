// The line table: the file held as pieces of at most 77 characters, and the
// page of 22 of them shown in the page area.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/runtime.h"
#include "view.h"

char *ptrarray[maxentries];
int numlines = -1;
int top = 0;
int bottom = pagelines - 1;
std::FILE *fp = nullptr;
bool streaming = false;

namespace {

// How long the first page of a file still coming waits to be full.
constexpr auto firstpagewait = std::chrono::milliseconds(100);

bool noticeshown = false;  // a wait for the file has cleared the page

// The entries are kept one after another in blocks, not each in an
// allocation of its own: malloc's header and rounding would add a quarter
// to a table of 77-character pieces (96 bytes for 78), and a malloc for
// each of 3,125 entries is much of the work of reading a file.
constexpr std::size_t entry_block_size = 32 * 1024 - 64;
struct EntryBlock {
  EntryBlock *older;
  std::size_t used;
  char text[entry_block_size];
};
EntryBlock *newest_block = nullptr;

char *store_entry(const char *piece) {
  std::size_t size = std::strlen(piece) + 1;
  if (newest_block == nullptr || entry_block_size - newest_block->used < size) {
    auto *block = static_cast<EntryBlock *>(std::malloc(sizeof(EntryBlock)));
    if (block == nullptr) return nullptr;
    block->older = newest_block;
    block->used = 0;
    newest_block = block;
  }
  char *entry = newest_block->text + newest_block->used;
  std::memcpy(entry, piece, size);
  newest_block->used += size;
  return entry;
}

void releaseentries(char **table) {
  for (int i = 0; i < maxentries; ++i) table[i] = nullptr;
  while (newest_block != nullptr) {
    EntryBlock *older = newest_block->older;
    std::free(newest_block);
    newest_block = older;
  }
}

void selectpagearea() {
  window(2, 2, 79, 24);
  textcolor(15);
  textbackground(1);
}

// Every entry takes one row: one without a line feed of its own (a long
// line's piece, or a last line with no line end) gets a line break here.
void writeentry(const char *entry) {
  size_t length = std::strlen(entry);
  bool endsline = length > 0 && entry[length - 1] == '\n';
  cprintf(endsline ? "%s\r" : "%s\r\n", entry);
}

void writerange(int first, int last) {
  selectpagearea();
  clrscr();
  for (int i = first; i <= last; ++i) writeentry(ptrarray[i]);
}

void ringbell() { dos::printf("\a"); }

// Stores the next piece of the file as entry numlines + 1. At the end of
// the file, with the table full or memory gone, the file stops coming.
void readpiece() {
  char piece[80];
  char *entry = nullptr;
  if (numlines + 1 < maxentries && std::fgets(piece, piecelimit, fp)) entry = store_entry(piece);
  if (entry) {
    ptrarray[++numlines] = entry;
  } else {
    streaming = false;
  }
}

}  // namespace

int readfile(std::FILE *stream, char **table) {
  releaseentries(table);
  char piece[80];
  int n = 0;
  while (n < maxentries && std::fgets(piece, piecelimit, stream)) {
    char *entry = store_entry(piece);
    if (!entry) break;  // out of memory: keep what was stored
    table[n++] = entry;
  }
  return n;
}

// Shown in the page area while a slow file keeps the user waiting; the
// name as its glyphs, so that no control byte in it moves the cursor.
void readingnotice(const char *name) {
  noticeshown = true;
  selectpagearea();
  clrscr();
  cprintf("Reading ");
  dos::put_glyphs(name);
  cprintf("...");
}

// The first page of a file still coming shows once it is full, or after a
// moment with what has come by then.
void readstart() {
  releaseentries(ptrarray);
  numlines = -1;
  streaming = true;
  auto deadline = std::chrono::steady_clock::now() + firstpagewait;
  while (streaming && numlines < pagelines - 1) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!dos::piece_arrived(fp, piecelimit, std::max(0, static_cast<int>(left.count())))) break;
    readpiece();
  }
}

// Takes the pieces that have arrived, without waiting; a first page that
// was not full shows the new ones.
void takearrived() {
  int before = numlines;
  while (streaming && dos::piece_arrived(fp, piecelimit, 0)) readpiece();
  if (before < pagelines - 1 && numlines > before) displayfile();
}

// Waits until entry `wanted` has come, or the file has ended or its wait
// was stopped. A wait that showed the reading notice shows the page again.
void waitformore(int wanted) {
  noticeshown = false;
  while (streaming && numlines < wanted) readpiece();
  if (noticeshown) redrawpage();
}

void displayfile() {
  top = 0;
  bottom = pagelines - 1;
  writerange(0, numlines >= pagelines ? pagelines - 1 : numlines);
}

void shift(int interval) {
  if ((top == 0 && interval < 0) || (bottom == numlines && interval > 0 && interval < 900) ||
      numlines < pagelines) {
    ringbell();
    return;
  }
  if (interval == -pagelines && top < pagelines) {
    displayfile();
  } else if (interval == pagelines && bottom + pagelines > numlines) {
    writerange(numlines - (pagelines - 1), numlines);
    top = numlines - (pagelines - 1);
    bottom = numlines;
  } else if (interval == 900) {
    writerange(top, bottom);
  } else if (interval != 0) {
    writerange(top + interval, bottom + interval);
    top += interval;
    bottom += interval;
  } else {
    writerange(numlines - (pagelines - 1), numlines);
    top = numlines - (pagelines - 1);
    bottom = numlines;
  }
}

void redrawpage() {
  if (numlines > pagelines - 1) {
    shift(900);
  } else {
    displayfile();
  }
}
