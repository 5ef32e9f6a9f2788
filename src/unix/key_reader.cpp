#include "key_reader.h"

#include <cstddef>
#include <cwchar>
#include <optional>
#include <string_view>

namespace {

// How long the rest of a key may take after its first byte. A terminal sends
// a key's bytes together; a pause this long means the key is complete (a
// lone Esc, say).
constexpr std::chrono::milliseconds kRestOfKey{100};
constexpr int kEscape = 0x1B;
constexpr Deadline kNoDeadline = std::nullopt;

// The start of the next key, read while reading the rest of one. A terminal
// cannot be peeked, so it is read already: a byte that is no part of the key,
// or Esc with the byte after it, where an Esc that is no string terminator
// cut a string short. The next key is taken whole too.
struct NextKeyStart {
    // cppcheck-suppress unusedStructMember ; read through the optional
    int first;
    std::optional<int> second;
};
// What reading the rest of a key read past its end: the start of the next
// key, or nothing (the key ended where it should, its time ran out, or the
// input ended).
using ReadPast = std::optional<NextKeyStart>;
constexpr ReadPast kNothingPast = std::nullopt;

ReadPast NextKeyAt(int byte)
{
    return NextKeyStart{byte, std::nullopt};
}

// Reads the next byte of a key: nothing once its time has run out or the
// input has ended.
std::optional<int> NextByte(KeyInput& input, Deadline deadline)
{
    const std::optional<unsigned char> byte = input.NextByte(deadline);
    return byte ? std::optional<int>(*byte) : std::nullopt;
}

// Reads the next byte of a string or a paste, which may go on for longer
// than a key's time: each byte has the time of a key's rest from the one
// before it.
std::optional<int> NextByteInGap(KeyInput& input, Deadline& deadline)
{
    std::optional<int> byte = NextByte(input, deadline);
    deadline = KeyClock::now() + kRestOfKey;
    return byte;
}

// Takes the rest of a character whose first byte was read, as the C
// library's multibyte rules for the current locale say where it ends: at once
// in a single-byte character set, after up to three more bytes in UTF-8, and
// so on for EUC-JP, GB18030 and Big5. A byte that makes the character
// invalid is the overrun, and so is a control (Esc among them), which
// continues a character in no character set a locale uses: glibc's GB18030
// would call it invalid only a byte later. A first byte that is invalid by
// itself is a key of its own.
ReadPast TakeRestOfCharacter(KeyInput& input, int first, Deadline deadline)
{
    const auto incomplete = static_cast<std::size_t>(-2);
    const auto invalid = static_cast<std::size_t>(-1);
    std::mbstate_t state{};
    char byte = static_cast<char>(first);
    for (std::size_t length = std::mbrlen(&byte, 1, &state); length == incomplete;) {
        const std::optional<int> next = NextByte(input, deadline);
        if (!next) {
            return kNothingPast;
        }
        if (*next < 0x20) {
            return NextKeyAt(*next);
        }
        byte = static_cast<char>(*next);
        length = std::mbrlen(&byte, 1, &state);
        if (length == invalid) {
            return NextKeyAt(*next);
        }
    }
    return kNothingPast;
}

// The bytes of a CSI or SS3 sequence after its introducer: parameter and
// intermediate bytes, then one final byte.
bool IsParameter(int byte)
{
    return byte >= 0x20 && byte <= 0x3F;
}
bool IsFinal(int byte)
{
    return byte >= 0x40 && byte <= 0x7E;
}

// The longest string (OSC, DCS, APC, PM, SOS) and the longest paste the wait
// takes as one key, counted between their opening and closing sequences.
// Past them, the byte that does not fit begins the next key, as in a broken
// key. A terminal's replies (a colour, a capability, a setting) are tens of
// bytes, so 4 KiB holds any of them with room. A paste is what a user meant
// as one thing, and what follows a bound reaches the shell as if typed,
// without the guard a paste is marked for; but a paste is read a byte at a
// time, never past its closing, at about 1.5 us a byte. 64 KiB, over a
// thousand lines of text, is read in a tenth of a second.
constexpr std::size_t kLongestString = 4096;
constexpr std::size_t kLongestPaste = std::size_t{64} << 10;

// Takes the rest of a string that its introducer (`]`, `P`, `_`, `^` or `X`
// after Esc) began, through its terminator: ST (Esc \), or BEL for OSC, as
// xterm ends its replies either way. An Esc followed by anything else ends
// the string early, and the two begin the next key.
ReadPast TakeRestOfString(KeyInput& input, int introducer, Deadline& deadline)
{
    constexpr int kBell = 0x07;
    for (std::size_t body = 0;; ++body) {
        const std::optional<int> byte = NextByteInGap(input, deadline);
        if (!byte || (*byte == kBell && introducer == ']')) {
            return kNothingPast;
        }
        if (*byte == kEscape) {
            const std::optional<int> next = NextByteInGap(input, deadline);
            return !next || *next == '\\' ? kNothingPast : NextKeyStart{kEscape, next};
        }
        if (body == kLongestString) {
            return NextKeyAt(*byte);
        }
    }
}

// Takes the rest of a bracketed paste, whose opening ESC [ 200 ~ was read,
// through its closing ESC [ 201 ~: whatever was pasted, controls and Esc
// included, is one key.
ReadPast TakeRestOfPaste(KeyInput& input, Deadline& deadline)
{
    constexpr std::string_view kClosing = "\x1B[201~";
    std::size_t matched = 0;  // how much of the closing has come
    for (std::size_t body = 0;; ++body) {
        const std::optional<int> byte = NextByteInGap(input, deadline);
        if (!byte) {
            return kNothingPast;
        }
        if (*byte == kClosing[matched]) {
            if (++matched == kClosing.size()) {
                return kNothingPast;
            }
            continue;
        }
        if (body >= kLongestPaste) {
            return NextKeyAt(*byte);
        }
        // The closing begins with the one Esc in it: a byte that breaks a
        // match may begin another.
        matched = *byte == kEscape ? 1 : 0;
    }
}

// Takes the rest of an X10 or normal mouse report, ESC [ M and three bytes
// (the button, the column and the row, each 0x20 and up), whose `M` was read.
// A control is no part of one, and is the overrun.
ReadPast TakeRestOfMouseReport(KeyInput& input, Deadline deadline)
{
    for (int left = 3; left > 0; --left) {
        const std::optional<int> byte = NextByte(input, deadline);
        if (!byte) {
            return kNothingPast;
        }
        if (*byte < 0x20) {
            return NextKeyAt(*byte);
        }
    }
    return kNothingPast;
}

// Takes the rest of a CSI or SS3 sequence from `byte`, the next one after
// what was read of it. Any byte that is neither a parameter nor a final byte
// (Esc, a control, DEL, or one of 0x80 and up) is the overrun. A CSI
// sequence ESC [ 200 ~ opens a bracketed paste, which is taken with it.
ReadPast TakeRestOfSequence(KeyInput& input, int introducer, std::optional<int> byte,
                            Deadline& deadline)
{
    constexpr std::string_view kOpensPaste = "200";
    std::size_t paste_matched = 0;  // parameters that are the paste's so far
    bool paste_parameters = introducer == '[';
    while (byte && IsParameter(*byte)) {
        paste_parameters = paste_parameters && paste_matched < kOpensPaste.size() &&
                           *byte == kOpensPaste[paste_matched];
        ++paste_matched;
        byte = NextByte(input, deadline);
    }
    if (!byte) {
        return kNothingPast;
    }
    if (!IsFinal(*byte)) {
        return NextKeyAt(*byte);
    }
    if (paste_parameters && paste_matched == kOpensPaste.size() && *byte == '~') {
        return TakeRestOfPaste(input, deadline);
    }
    return kNothingPast;
}

// Takes the rest of a sequence whose introducer, `[` or `O` after Esc, was
// read.
ReadPast TakeRestOfIntroduced(KeyInput& input, int introducer, Deadline& deadline)
{
    const std::optional<int> next = NextByte(input, deadline);
    if (introducer == '[' && next == '[') {
        // The Linux console sends F1 to F5 as ESC [ [ A to ESC [ [ E: a
        // second `[`, then the final byte.
        const std::optional<int> final_byte = NextByte(input, deadline);
        return !final_byte || IsFinal(*final_byte) ? kNothingPast : NextKeyAt(*final_byte);
    }
    if (introducer == '[' && next == 'M') {
        return TakeRestOfMouseReport(input, deadline);
    }
    return TakeRestOfSequence(input, introducer, next, deadline);
}

// Whether Esc and this byte open a string: OSC (`]`), DCS (`P`), APC (`_`),
// PM (`^`) or SOS (`X`).
bool OpensString(int byte)
{
    return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X';
}

// Takes the rest of a key that began with Esc, from its second byte, read
// already or not: a CSI sequence (ESC [ ...), with a mouse report or a paste
// among them, an SS3 sequence (ESC O ..., with parameters as in ESC O 2 P), a
// string, Alt with a character (ESC x) or with a key that sends a sequence
// itself (ESC ESC [ A from rxvt), Alt with Esc, or nothing for Esc itself.
ReadPast TakeRestOfEscape(KeyInput& input, std::optional<int> second, Deadline& deadline)
{
    if (!second) {
        second = NextByte(input, deadline);
    }
    if (!second) {
        return kNothingPast;
    }
    if (*second == '[' || *second == 'O') {
        return TakeRestOfIntroduced(input, *second, deadline);
    }
    if (OpensString(*second)) {
        return TakeRestOfString(input, *second, deadline);
    }
    if (*second != kEscape) {
        return TakeRestOfCharacter(input, *second, deadline);
    }
    // After ESC ESC only a sequence's introducer belongs to the key.
    const std::optional<int> third = NextByte(input, deadline);
    if (!third) {
        return kNothingPast;
    }
    if (*third == '[' || *third == 'O') {
        return TakeRestOfIntroduced(input, *third, deadline);
    }
    return NextKeyAt(*third);
}

}  // namespace

int ReadKey(KeyInput& input)
{
    const std::optional<int> first = NextByte(input, kNoDeadline);
    if (!first) {
        return kEndOfInput;
    }
    // A terminal sends a key's bytes together: the rest has this long from
    // the first byte; so have the keys that bytes read past it begin. A
    // string or a paste, which may take longer, moves it on as its bytes
    // come. A loop, so that a long run of broken sequences takes no more
    // stack than one key.
    Deadline rest = KeyClock::now() + kRestOfKey;
    for (ReadPast next = NextKeyAt(*first); next;) {
        next = next->first == kEscape ? TakeRestOfEscape(input, next->second, rest)
                                      : TakeRestOfCharacter(input, next->first, rest);
    }
    return *first;
}
