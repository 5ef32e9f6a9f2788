#pragma once

// What one run of listsort writes, built from the headings in the encoding the
// terminal expects and the C library's own first ten rand() values.

#include <string>

#include "headings.h"

// The whole standard output of one run: the first heading, the values in the
// order rand() drew them, each followed by a space, an empty line, the second
// heading and the values ascending, each followed by a space.
std::string ExpectedOutput(const Headings& headings);
