/*
 * Turns Windows-1251 text into UTF-8: UnicodeOf looks up each byte, and AppendUtf8 encodes the
 * character found, or a question mark stands in for none.
 */
#include "windows_1251.h"

namespace {

void AppendUtf8(std::string& out, char16_t character)
{
    const auto byte = [&out](unsigned int value) { out += static_cast<char>(value); };
    if (character < 0x80) {
        byte(character);
    } else if (character < 0x800) {
        byte(0xC0U | (character >> 6U));
        byte(0x80U | (character & 0x3FU));
    } else {
        // Three bytes from 0x800 up: U+20AC becomes E2 82 AC.
        byte(0xE0U | (character >> 12U));
        byte(0x80U | ((character >> 6U) & 0x3FU));
        byte(0x80U | (character & 0x3FU));
    }
}

}  // namespace

std::string Utf8From1251(std::string_view text)
{
    std::string utf8;
    // Cyrillic takes two bytes in UTF-8.
    utf8.reserve(text.size() * 2);
    // Three-byte characters can outgrow the reserve; the string then reallocates.
    for (const char c : text) {
        const char16_t character = UnicodeOf(static_cast<unsigned char>(c), kWindows1251);
        if (character == kNoCharacter) {
            utf8 += '?';
        } else {
            AppendUtf8(utf8, character);
        }
    }
    return utf8;
}
