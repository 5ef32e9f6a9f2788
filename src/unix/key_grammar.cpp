#include "key_grammar.h"

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <string_view>

namespace {

constexpr int kEscape = 0x1B;
constexpr int kBell = 0x07;
constexpr std::string_view kPasteClosing = "\x1B[201~";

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

// Whether Esc and this byte open a string: OSC (`]`), DCS (`P`), APC (`_`),
// PM (`^`) or SOS (`X`).
bool OpensString(int byte)
{
    return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X';
}

// What the C library's multibyte rules say of a byte that does not end a
// character.
constexpr auto kIncomplete = static_cast<std::size_t>(-2);
constexpr auto kInvalid = static_cast<std::size_t>(-1);

// The byte after Esc in the 7-bit form of a C1 control, `[` for CSI
// (U+009B), or 0: of a character of more than one byte (C2 9B in UTF-8), and
// of a byte that begins no character of the locale's character set (9B
// alone in UTF-8, as xterm sends its 8-bit controls there too). A character
// of one byte is a letter: 0x9B in KOI8-R.
int SevenBitForm(wchar_t character)
{
    return character >= 0x80 && character <= 0x9F ? static_cast<int>(character) - 0x40 : 0;
}
int SevenBitFormOfByte(int byte)
{
    return byte >= 0x80 && byte <= 0x9F ? byte - 0x40 : 0;
}

// The first and the second byte of a two-byte UTF-8 character.
bool IsUtf8Lead(int byte)
{
    return byte >= 0xC2 && byte <= 0xDF;
}
bool IsUtf8Continuation(int byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

// What a mouse report's button says the mouse did, less the offset its
// encoding adds: the button in its low two bits (3: released, where the
// report does not say it otherwise), motion at 32, the wheel at 64 (128 and
// up: buttons 8 to 11, which have releases).
KeyGrammar::Kind MouseOf(int button, bool released)
{
    if ((button & 32) != 0 || (button & 0xC0) == 0x40) {
        return KeyGrammar::Kind::kMotion;
    }
    return released || (button & 3) == 3 ? KeyGrammar::Kind::kRelease : KeyGrammar::Kind::kPress;
}

}  // namespace

KeyGrammar::Step KeyGrammar::Take(int byte)
{
    switch (state_) {
        case State::kStart:
            if (byte == kEscape) {
                state_ = State::kEscape;
                return Step::kGoesOn;
            }
            return StartCharacter(byte);
        case State::kCharacter:
            return Character(byte);
        case State::kEscape:
            return AfterEscape(byte);
        case State::kEscapeEscape:
            // After ESC ESC only a sequence's introducer belongs to the key.
            return byte == '[' || byte == 'O' ? AfterEscape(byte) : EndedBefore(Kind::kBroken);
        case State::kCsi:
            return AfterCsi(byte);
        case State::kLinuxConsole:
            return IsFinal(byte) ? EndsWith(Kind::kKey) : EndedBefore(Kind::kBroken);
        case State::kSequence:
            return Sequence(byte);
        case State::kMouse:
            return MouseField(byte);
        case State::kMouseTail:
            return IsUtf8Continuation(byte) ? EndsWith(kind_) : EndedBefore(kind_);
        case State::kStringStart:
        case State::kString:
        case State::kStringEscape:
            return StringByte(byte);
        case State::kPaste:
            return PasteByte(byte);
        case State::kEnded:
            break;
    }
    return Step::kEndedBefore;
}

// The byte after Esc: a CSI sequence (ESC [ ...), with a mouse report or a
// paste among them, an SS3 sequence (ESC O ..., with parameters as in ESC O
// 2 P), a string, Alt with Esc or with a key that sends a sequence itself
// (ESC ESC [ A from rxvt), or Alt with a character.
KeyGrammar::Step KeyGrammar::AfterEscape(int byte)
{
    if (byte == '[') {
        state_ = State::kCsi;
    } else if (byte == 'O') {
        introducer_ = 'O';
        state_ = State::kSequence;
    } else if (OpensString(byte)) {
        introducer_ = byte;
        state_ = State::kStringStart;
    } else if (byte == kEscape) {
        state_ = State::kEscapeEscape;
    } else {
        return StartCharacter(byte);
    }
    return Step::kGoesOn;
}

// The byte after ESC [.
KeyGrammar::Step KeyGrammar::AfterCsi(int byte)
{
    if (byte == '[') {
        // The Linux console sends F1 to F5 as ESC [ [ A to ESC [ [ E.
        state_ = State::kLinuxConsole;
        return Step::kGoesOn;
    }
    if (byte == 'M') {
        state_ = State::kMouse;
        return Step::kGoesOn;
    }
    introducer_ = '[';
    state_ = State::kSequence;
    return Sequence(byte);
}

// A string runs through its terminator: ST (Esc \, or U+009C where the
// terminal sends 8-bit controls), or BEL for OSC, as xterm ends its replies
// either way. An Esc followed by anything else ends the string early, and
// the two begin the next key.
KeyGrammar::Step KeyGrammar::StringByte(int byte)
{
    if (state_ == State::kStringEscape) {
        if (byte == '\\') {
            return EndsWith(Kind::kReport);
        }
        kind_ = Kind::kBroken;
        state_ = State::kEnded;
        return Step::kEndedBeforeEscape;
    }
    if (byte == kBell && introducer_ == ']') {
        return EndsWith(Kind::kReport);
    }
    if (text_.ControlEndedBy(byte) == '\\') {
        return EndsWith(Kind::kReport);
    }
    state_ = byte == kEscape ? State::kStringEscape : State::kString;
    return Step::kGoesOn;
}

// Whatever was pasted, controls and Esc included, is the paste's until its
// closing, whose ESC [ comes as CSI where the terminal sends 8-bit controls.
// The closing begins with the one Esc in it, or CSI: a byte that breaks a
// match may begin another.
KeyGrammar::Step KeyGrammar::PasteByte(int byte)
{
    if (text_.ControlEndedBy(byte) == '[') {
        matched_ = 2;  // as far as ESC [
    } else if (matched_ != 0 && byte == static_cast<unsigned char>(kPasteClosing[matched_])) {
        ++matched_;
    } else {
        matched_ = byte == kEscape ? 1 : 0;
    }
    return matched_ == kPasteClosing.size() ? EndsWith(Kind::kKey) : Step::kGoesOn;
}

int KeyGrammar::Text::ControlEndedBy(int byte)
{
    const bool first = !begun_;
    const char one = static_cast<char>(byte);
    wchar_t character = 0;
    const std::size_t length = std::mbrtowc(&character, &one, 1, &state_);
    begun_ = length == kIncomplete;
    if (length == kInvalid) {
        // A byte that breaks a character may begin the next.
        state_ = std::mbstate_t{};
        return first ? SevenBitFormOfByte(byte) : ControlEndedBy(byte);
    }
    return begun_ || first ? 0 : SevenBitForm(character);
}

// A character whose first byte this is, as the C library's multibyte rules
// for the current locale say where it ends: at once in a single-byte
// character set, after up to three more bytes in UTF-8, and so on for
// EUC-JP, GB18030 and Big5. A first byte that is invalid by itself is a key
// of its own.
KeyGrammar::Step KeyGrammar::StartCharacter(int byte)
{
    character_ = std::mbstate_t{};
    character_begun_ = false;
    state_ = State::kCharacter;
    return Character(byte);
}

// A byte that makes the character invalid begins the next key, and so does a
// control (Esc among them), which continues a character in no character set
// a locale uses: glibc's GB18030 would call it invalid only a byte later. A
// C1 control (CSI, U+009B, is C2 9B in UTF-8, or 9B alone) is what a
// terminal that sends 8-bit controls sends for the 7-bit form, which no one
// types: it is read as that, ESC [ for CSI.
KeyGrammar::Step KeyGrammar::Character(int byte)
{
    const bool first = !character_begun_;
    character_begun_ = true;
    if (!first && byte < 0x20) {
        return EndedBefore(Kind::kBroken);
    }
    const char one = static_cast<char>(byte);
    wchar_t character = 0;
    const std::size_t length = std::mbrtowc(&character, &one, 1, &character_);
    if (length == kIncomplete) {
        return Step::kGoesOn;
    }
    if (length == kInvalid && !first) {
        return EndedBefore(Kind::kBroken);
    }
    const int seven_bit = length == kInvalid ? SevenBitFormOfByte(byte)
                          : first            ? 0
                                             : SevenBitForm(character);
    return seven_bit != 0 ? AfterEscape(seven_bit) : EndsWith(Kind::kKey);
}

// A CSI or SS3 sequence's byte after its introducer. Any byte that is
// neither a parameter nor a final byte (Esc, a control, DEL, or one of 0x80
// and up) begins the next key.
KeyGrammar::Step KeyGrammar::Sequence(int byte)
{
    if (IsFinal(byte)) {
        return FinalByte(byte);
    }
    if (!IsParameter(byte)) {
        return EndedBefore(Kind::kBroken);
    }
    Parameters& p = parameters_;
    const auto field = static_cast<std::size_t>(p.separators);
    if (p.count == 0 && byte >= '<' && byte <= '?') {
        p.prefix = byte;
    } else if (byte >= '0' && byte <= '9') {
        if (p.in_event) {
            p.event = std::min(p.event * 10 + (byte - '0'), 99);
        } else if (field < p.numbers.size()) {
            p.fields += p.digits == 0 ? 1 : 0;
            p.numbers.at(field) = std::min(p.numbers.at(field) * 10 + (byte - '0'), 99999);
        }
        ++p.digits;
    } else if (byte == ';') {
        ++p.separators;
        p.digits = 0;
        p.in_event = false;
    } else if (byte < '0') {
        p.intermediate = true;
    } else {
        // A kitty key's event type is the first number after a `:` in its
        // second field: 97;1:3u.
        p.in_event = byte == ':' && p.separators == 1 && !p.in_event && p.event == 0;
        p.other = true;
    }
    ++p.count;
    return Step::kGoesOn;
}

// What a CSI or SS3 sequence is, by its parameters and final byte.
KeyGrammar::Step KeyGrammar::FinalByte(int byte)
{
    if (introducer_ != '[') {
        return EndsWith(Kind::kKey);
    }
    const Parameters& p = parameters_;
    // How many numbers, and nothing else: 1;2 is two.
    const int numbers = !p.other && !p.intermediate && p.fields == p.separators + 1 ? p.fields : 0;
    if (p.prefix == 0 && numbers == 1 && p.count == 3 && p.numbers[0] == 200 && byte == '~') {
        state_ = State::kPaste;  // ESC [ 200 ~ opens a bracketed paste
        return Step::kGoesOn;
    }
    // An SGR mouse report: ESC [ < button ; column ; row, then M, or m for a
    // release.
    if (p.prefix == '<' && p.separators >= 1 && p.fields >= 1 && !p.other &&
        (byte == 'M' || byte == 'm')) {
        return EndsWith(MouseOf(p.numbers[0], byte == 'm'));
    }
    // urxvt's (mode 1015): ESC [ button ; column ; row M, each a decimal
    // number, the button's 32 over its value.
    if (p.prefix == 0 && numbers == 3 && byte == 'M' && p.numbers[0] >= 32) {
        return EndsWith(MouseOf(p.numbers[0] - 32, false));
    }
    // A private prefix (DA1's ESC [ ?, DA2's ESC [ >, DA3 and kitty's
    // ESC [ =, DECRPM's ESC [ ? ... $ y) or an intermediate byte (ANSI
    // DECRPM's ESC [ 4 ; 2 $ y) is what a terminal replies, never what a key
    // sends.
    if (p.prefix != 0 || p.intermediate) {
        return EndsWith(Kind::kReport);
    }
    // ESC [ I and ESC [ O: the terminal's reports that it gained and lost
    // the focus (mode 1004).
    if (p.count == 0 && (byte == 'I' || byte == 'O')) {
        return EndsWith(Kind::kReport);
    }
    // A key in the kitty keyboard protocol's form, ESC [ code ; modifiers
    // : event u. Where the terminal reports releases, a key's press (ESC [
    // 97 u, or event 1) is followed by its release (event 3, ESC [ 97 ; 1 :
    // 3 u), which is taken with it as a click's is; a repeat (event 2)
    // goes on with it.
    if (byte == 'u') {
        return EndsWith(p.event == 3 ? Kind::kRelease : Kind::kPress);
    }
    // ESC [ row ; column R is a cursor position report, and is also what some
    // terminals send for F3 with a modifier (ESC [ 1 ; 2 R is Shift+F3 in
    // xterm's default mode, and a report from row 1, column 2). Taken as a
    // report: a second report after it is then taken too, where a key would
    // leave it for the shell; taken so, Shift+F3 still ends the wait, and
    // only a key typed within 100 ms after it goes with it.
    if (numbers == 2 && byte == 'R') {
        return EndsWith(Kind::kReport);
    }
    return EndsWith(Kind::kKey);
}

// The button, the column and the row of an X10 or normal mouse report
// (ESC [ M and three bytes, each its value and 32), or of one in UTF-8
// (mode 1005), whose values of 96 and up come as two-byte characters. A
// control cuts a report short and begins the next key, but NUL, which
// xterm sends in the normal encoding for a coordinate it cannot encode
// (column 223 and up). A byte that may begin a two-byte coordinate is taken
// as one only where its second byte follows; in the normal encoding a
// report at column 162 to 191 and row 96 to 159 reads the same as one
// in UTF-8 still to come, and is then taken as a report cut short.
KeyGrammar::Step KeyGrammar::MouseField(int byte)
{
    auto field = [this](int value) {
        if (field_ == 0) {
            button_ = value - 32;
        }
        ++field_;
        return field_ == 3 ? EndsWith(MouseOf(button_, false)) : Step::kGoesOn;
    };
    if (lead_ != 0) {
        const int lead = lead_;
        lead_ = 0;
        if (IsUtf8Continuation(byte)) {
            return field(((lead & 0x1F) << 6) | (byte & 0x3F));
        }
        field(lead);  // a byte of its own: not the last field, which waits in kMouseTail
    }
    if (byte < 0x20 && (byte != 0 || field_ == 0)) {
        return EndedBefore(Kind::kBroken);
    }
    if (IsUtf8Lead(byte)) {
        if (field_ == 2) {
            kind_ = MouseOf(button_, false);
            state_ = State::kMouseTail;
        } else {
            lead_ = byte;
        }
        return Step::kGoesOn;
    }
    return field(byte);
}

KeyGrammar::Step KeyGrammar::EndsWith(Kind kind)
{
    kind_ = kind;
    state_ = State::kEnded;
    return Step::kEndsWith;
}

KeyGrammar::Step KeyGrammar::EndedBefore(Kind kind)
{
    kind_ = kind;
    state_ = State::kEnded;
    return Step::kEndedBefore;
}

KeyGrammar::Kind KeyGrammar::Settled() const
{
    switch (state_) {
        case State::kEnded:
        case State::kMouseTail:
            return kind_;
        case State::kString:
        case State::kStringEscape:
            return Kind::kReport;  // its body had begun: a terminal's, cut short
        default:
            return Kind::kKey;  // a key as it came: a lone Esc, Alt+], a key cut short
    }
}

KeyGrammar::Wait KeyGrammar::HowNext() const
{
    switch (state_) {
        case State::kStringStart:
            return Wait::kRightAfter;
        case State::kString:
        case State::kStringEscape:
            return Wait::kInAString;
        case State::kPaste:
            return Wait::kInAPaste;
        default:
            return Wait::kWithinTheKey;
    }
}

std::size_t KeyGrammar::MostAtOnce() const
{
    // Never more than the shortest closing may still need, one that begins
    // with CSI alone: a read never takes a byte past it.
    if (state_ != State::kPaste) {
        return 1;
    }
    return matched_ >= 2 ? kPasteClosing.size() - matched_ : kPasteClosing.size() - 1;
}
