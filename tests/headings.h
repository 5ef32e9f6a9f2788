#pragma once

// The program's two headings, as it holds them and in the character sets a
// console or terminal may expect, for the tests of every platform: the
// C++ tests include this file, and tests/win/wine_test.py reads the
// Windows-1251 ones from it. A changed heading is changed here and in
// src/main.cpp, and nowhere else.

#include <string_view>

// The tests write text in UTF-8 as plain literals (u8"" would be char8_t
// from C++20 on): the compilers read the sources as UTF-8 and keep those
// bytes, unless told otherwise.
static_assert(std::string_view("Я") == "\xD0\xAF",
              "the tests need UTF-8 literals (-fexec-charset)");

// The headings as the program holds them, in Windows-1251.
inline constexpr std::string_view kFirstHeading1251 =
    "\xC8\xF1\xF5\xEE\xE4\xED\xEE\xE5 \xF1\xEE\xE4\xE5\xF0\xE6\xE8\xEC\xEE\xE5 "
    "\xF1\xEF\xE8\xF1\xEA\xE0:\n";
inline constexpr std::string_view kSecondHeading1251 =
    "\xCE\xF2\xF1\xEE\xF0\xF2\xE8\xF0\xEE\xE2\xE0\xED\xED\xEE\xE5 "
    "\xF1\xEE\xE4\xE5\xF0\xE6\xE8\xEC\xEE\xE5 \xF1\xEF\xE8\xF1\xEA\xE0:\n";

// The headings in a character set a terminal may expect.
struct Headings {
    std::string_view first;
    std::string_view second;
};

inline constexpr Headings kUtf8Headings = {
    "Исходное содержимое списка:\n",
    "Отсортированное содержимое списка:\n",
};

// As Windows' own CharToOemA gives them from Windows-1251.
inline constexpr Headings kCp866Headings = {
    "\x88\xE1\xE5\xAE\xA4\xAD\xAE\xA5 \xE1\xAE\xA4\xA5\xE0\xA6\xA8\xAC\xAE\xA5 "
    "\xE1\xAF\xA8\xE1\xAA\xA0:\n",
    "\x8E\xE2\xE1\xAE\xE0\xE2\xA8\xE0\xAE\xA2\xA0\xAD\xAD\xAE\xA5 "
    "\xE1\xAE\xA4\xA5\xE0\xA6\xA8\xAC\xAE\xA5 \xE1\xAF\xA8\xE1\xAA\xA0:\n",
};

inline constexpr Headings kKoi8rHeadings = {
    "\xE9\xD3\xC8\xCF\xC4\xCE\xCF\xC5 \xD3\xCF\xC4\xC5\xD2\xD6\xC9\xCD\xCF\xC5 "
    "\xD3\xD0\xC9\xD3\xCB\xC1:\n",
    "\xEF\xD4\xD3\xCF\xD2\xD4\xC9\xD2\xCF\xD7\xC1\xCE\xCE\xCF\xC5 "
    "\xD3\xCF\xC4\xC5\xD2\xD6\xC9\xCD\xCF\xC5 \xD3\xD0\xC9\xD3\xCB\xC1:\n",
};

inline constexpr Headings kCp855Headings = {
    "\xB8\xE3\xB5\xD6\xA6\xD4\xD6\xA8 \xE3\xD6\xA6\xA8\xE1\xE9\xB7\xD2\xD6\xA8 "
    "\xE3\xD8\xB7\xE3\xC6\xA0:\n",
    "\xD7\xE5\xE3\xD6\xE1\xE5\xB7\xE1\xD6\xEB\xA0\xD4\xD4\xD6\xA8 "
    "\xE3\xD6\xA6\xA8\xE1\xE9\xB7\xD2\xD6\xA8 \xE3\xD8\xB7\xE3\xC6\xA0:\n",
};
