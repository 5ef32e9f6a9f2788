#pragma once

// What one run of listsort writes, built from the headings in the encoding the
// terminal expects and the C library's own first ten rand() values.

#include <string>
#include <string_view>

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
    u8"Исходное содержимое списка:\n",
    u8"Отсортированное содержимое списка:\n",
};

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

// The whole standard output of one run: the first heading, the values in the
// order rand() drew them, each followed by a space, an empty line, the second
// heading and the values ascending, each followed by a space.
std::string ExpectedOutput(const Headings& headings);
