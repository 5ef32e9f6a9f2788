#pragma once

// Console input on Windows: getch from the C runtime reads one key from the
// console, without echo and without waiting for Enter.

#include <conio.h>
