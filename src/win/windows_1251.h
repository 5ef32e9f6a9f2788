#pragma once

// The code page the program's texts are held in, whatever the system's, and
// the one way they become UTF-16.

#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

constexpr UINT kProgramCodePage = 1251;

// The `length` bytes of Windows-1251 at `text` in UTF-16, one unit for each
// byte; nothing when Windows cannot convert them (an empty text included).
std::wstring WideFrom1251(const char* text, int length);
