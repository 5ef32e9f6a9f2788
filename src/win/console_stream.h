#pragma once

// The standard output stream on a Windows console. A console shows the
// characters it is given in UTF-16 (WriteConsoleW) whatever its code page,
// while the bytes a program writes pass through that code page, which lacks
// Cyrillic on most systems (437, 850). So when standard output is a console,
// std::cout writes through this buffer instead: the text the stream takes is
// in the program's own code page, Windows-1251, in which every byte is a whole
// character, and reaches the console as UTF-16. The console's code page and
// modes are left as they are.

#include <array>
#include <cstddef>
#include <streambuf>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

class ConsoleStreamBuf : public std::streambuf {
public:
    explicit ConsoleStreamBuf(HANDLE console);

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    // Hands what is buffered to the console; false, with errno set to EIO,
    // when the console takes not all of it.
    bool WriteBuffered();

    HANDLE console_;
    std::array<char, 512> buffer_{};
};

// Whether standard output is a console. Once it is, std::cout writes through
// a ConsoleStreamBuf from then on, to the end of the program; returns whether
// it does.
bool WriteCoutThroughConsole();
