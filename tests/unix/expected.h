#pragma once

// What one run of listsort writes, built from the headings in the encoding the
// terminal expects and the C library's own first ten rand() values.

#include <string>

// The headings as the program holds them, in Windows-1251.
extern const std::string kFirstHeading1251;
extern const std::string kSecondHeading1251;

// The headings in the character sets a terminal may expect.
struct Headings {
    std::string first;
    std::string second;
};
extern const Headings kUtf8Headings;
extern const Headings kCp866Headings;
extern const Headings kKoi8rHeadings;

// The whole standard output of one run: the first heading, the values in the
// order rand() drew them, each followed by a space, an empty line, the second
// heading and the values ascending, each followed by a space.
std::string ExpectedOutput(const Headings& headings);
