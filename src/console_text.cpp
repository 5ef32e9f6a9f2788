#include "console_text.h"

#include "platform.h"  // TranslateForConsole: the system's translation

std::string RecodeForConsole(const std::string& text)
{
    // The translation reads a C string, so the text ends at its first NUL.
    return TranslateForConsole(text.c_str());
}
