#include <iostream>

#include "platform.h"

// conio.h declares the runtime's getch under its old name too, which is this
// file's own; the runtime's goes by _getch here (MinGW-w64, then MSVC).
#define NO_OLDNAMES
#define _CRT_DECLARE_NONSTDC_NAMES 0
#include <conio.h>

int getch()
{
    std::cout.flush();
    return _getch();
}
