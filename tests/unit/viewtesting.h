// What the viewer's tests share: a scratch directory to work in, files whose
// lines name their own index, and the viewer's program-wide state loaded
// fresh for every test.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/runtime.h"
#include "tests/support/testing.h"
#include "view/view.h"

namespace view_testing {

// Extended keys as getch gives them: 0, then the scan code.
constexpr int f1 = 59, f2 = 60, f3 = 61, f4 = 62, f5 = 63;
constexpr int home = 71, up = 72, pgup = 73, left = 75, end = 79, down = 80, pgdn = 81;

// "line 0\n" .. "line N-1\n": every entry says which one it is.
inline std::string numbered(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

inline void write_file(const std::string &name, const std::string &bytes) {
  std::ofstream out(name, std::ios::binary);
  out << bytes;
}

inline void push_codes(const std::vector<int> &codes) {
  for (int code : codes) platform_test::push_keys({code});
}

// Row 1-23 of the page area, without its trailing blanks.
inline std::string page_row(int row) {
  std::string text = platform_test::row_text(row + 1, 2, 79);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The page area shows entries first..first+21 of a numbered file, blank
// where the file has no such entry, and its 23rd row stays blank.
inline void expect_page(int first) {
  for (int row = 1; row <= pagelines; ++row) {
    int entry = first + row - 1;
    std::string expected = entry <= numlines ? "line " + std::to_string(entry) : "";
    EXPECT_EQ(page_row(row), expected) << "page row " << row;
  }
  EXPECT_EQ(page_row(23), "");
}

constexpr int red_frame = 0x4F;
constexpr int blue_page = 0x1F;

inline std::string times(int count, char c) { return std::string(static_cast<size_t>(count), c); }

inline const std::string keyline =
    "   F1: Help        F2: Open        F3: Shell        F4: Print        F5: Exit";

inline void expect_window(int left, int top, int right, int bottom) {
  const platform::Screen &s = platform_test::screen();
  EXPECT_EQ(s.left, left);
  EXPECT_EQ(s.top, top);
  EXPECT_EQ(s.right, right);
  EXPECT_EQ(s.bottom, bottom);
}

inline void expect_cursor(int col, int row) {
  EXPECT_EQ(platform_test::screen().x, col);
  EXPECT_EQ(platform_test::screen().y, row);
}

// Every cell of a screen row from left to right has this attribute.
inline void expect_attr(int row, int left, int right, int attr) {
  for (int col = left; col <= right; ++col)
    EXPECT_EQ(platform_test::attr_at(col, row), attr) << col << "," << row;
}

// The red frame around the page, with the key names on its bottom row.
inline void expect_frame() {
  using platform_test::row_text;
  EXPECT_EQ(row_text(1), times(80, '\xB1'));
  for (int row = 2; row <= 24; ++row) {
    EXPECT_EQ(row_text(row, 1, 1), "\xB1") << row;
    EXPECT_EQ(row_text(row, 80, 80), "\xB1") << row;
  }
  EXPECT_EQ(row_text(25), keyline + "   ");
  expect_attr(1, 1, 80, red_frame);
  expect_attr(25, 1, 80, red_frame);
  EXPECT_EQ(platform_test::attr_at(1, 13), red_frame);
  EXPECT_EQ(platform_test::attr_at(80, 13), red_frame);
}

// The screen after the sign-off: one line on light grey over black.
inline void expect_sign_off() {
  EXPECT_EQ(platform_test::row_text(1), "Thank you for using VIEW." + times(55, ' '));
  for (int row = 2; row <= 25; ++row)
    EXPECT_EQ(platform_test::row_text(row), times(80, ' ')) << row;
  for (int row = 1; row <= 25; ++row) expect_attr(row, 1, 80, 0x07);
  expect_cursor(26, 2);
}

inline void close_file() {
  if (fp) std::fclose(fp);
  fp = nullptr;
}

// The status the program ended with through dos::exit; -1 if it did not.
template <typename Run>
int exit_status_of(Run run) {
  try {
    run();
  } catch (const platform_test::ExitCalled &e) {
    return e.status;
  } catch (const platform_test::KeysExhausted &) {
    ADD_FAILURE() << "ran out of keys instead of ending";
  }
  return -1;
}

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_test::reset();
    std::string pattern = (std::filesystem::temp_directory_path() / "viewtest.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    old_dir = std::filesystem::current_path();
    // Names stay short and relative, so they fit the prompt's field.
    std::filesystem::current_path(scratch);
    load("start.txt", numbered(66));
  }

  void TearDown() override {
    close_file();
    std::filesystem::current_path(old_dir);
    std::filesystem::remove_all(scratch);
  }

  // Loads a file the way start-up and F2 do, and shows its first page.
  void load(const std::string &name, const std::string &bytes) {
    write_file(name, bytes);
    close_file();
    fp = dos::fopen(name.c_str(), "r");
    ASSERT_NE(fp, nullptr) << name;
    numlines = readfile(fp, ptrarray) - 1;
    displayfile();
  }

  // The command loop, until the scripted keys run out.
  void run_menu(const std::vector<int> &codes) {
    push_codes(codes);
    EXPECT_THROW(menu(args), platform_test::KeysExhausted);
  }

  std::filesystem::path scratch;
  std::filesystem::path old_dir;
  char progname[5] = "view";
  char filename[10] = "start.txt";
  char *args[3] = {progname, filename, nullptr};
};

}  // namespace view_testing
