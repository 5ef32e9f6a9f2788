#include "console_text.h"

#include "platform.h"

std::string RecodeForConsole(const std::string& text)
{
    // On the first heading of the run this readies standard output: on
    // Windows std::cout may write through the console from here on.
    const ConsoleOutput& output = OpenConsoleOutput();
    // The recoders read a C string, so the text ends at its first NUL.
    return ConsoleTextFrom1251(text.c_str(), output);
}
