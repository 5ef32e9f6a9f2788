#include "windows_1251.h"

std::wstring WideFrom1251(const char* text, int length)
{
    if (length <= 0) {
        return {};
    }
    // Windows-1251 has one UTF-16 unit for each byte.
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    const int wide_length =
        MultiByteToWideChar(kProgramCodePage, 0, text, length, wide.data(), length);
    wide.resize(static_cast<std::size_t>(wide_length));
    return wide;
}
