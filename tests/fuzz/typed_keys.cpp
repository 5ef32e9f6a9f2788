#include "typed_keys.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "key_wait_rules.h"

namespace typed_keys {

namespace {

using std::chrono::milliseconds;

constexpr char kEscape = '\x1B';

std::string Byte(int value)
{
    return std::string(1, static_cast<char>(value));
}

// One character of 0x80 and up, by the character set's own rules, held to
// the ranges every C library maps.
std::string WideCharacter(FuzzedDataProvider& data, Charset charset)
{
    switch (charset) {
        case Charset::kUtf8: {
            auto code = data.ConsumeIntegralInRange<std::uint32_t>(0x80, 0x10FFFF);
            if (code >= 0xD800 && code <= 0xDFFF) {
                code -= 0x800;  // no surrogates
            }
            if (code <= 0x9F) {
                code += 0x20;  // no C1 controls, which no one types
            }
            if (code < 0x800) {
                return Byte(0xC0 | (code >> 6)) + Byte(0x80 | (code & 0x3F));
            }
            if (code < 0x10000) {
                return Byte(0xE0 | (code >> 12)) + Byte(0x80 | ((code >> 6) & 0x3F)) +
                       Byte(0x80 | (code & 0x3F));
            }
            return Byte(0xF0 | (code >> 18)) + Byte(0x80 | ((code >> 12) & 0x3F)) +
                   Byte(0x80 | ((code >> 6) & 0x3F)) + Byte(0x80 | (code & 0x3F));
        }
        case Charset::kKoi8r:
            return Byte(data.ConsumeIntegralInRange(0x80, 0xFF));
        case Charset::kEucJp:
            switch (data.ConsumeIntegralInRange(0, 2)) {
                case 0:  // hiragana
                    return Byte(0xA4) + Byte(data.ConsumeIntegralInRange(0xA1, 0xF3));
                case 1:  // the first level of kanji
                    return Byte(data.ConsumeIntegralInRange(0xB0, 0xCE)) +
                           Byte(data.ConsumeIntegralInRange(0xA1, 0xFE));
                default:  // half-width katakana
                    return Byte(0x8E) + Byte(data.ConsumeIntegralInRange(0xA1, 0xDF));
            }
        case Charset::kGb18030:
            if (data.ConsumeBool()) {
                int trail = data.ConsumeIntegralInRange(0x40, 0xFD);
                trail += trail >= 0x7F ? 1 : 0;  // 0x7F is no trail byte
                return Byte(data.ConsumeIntegralInRange(0x81, 0xFE)) + Byte(trail);
            }
            // Four bytes, in the range of the planes beyond the first.
            return Byte(data.ConsumeIntegralInRange(0x90, 0xE2)) +
                   Byte(data.ConsumeIntegralInRange(0x30, 0x39)) +
                   Byte(data.ConsumeIntegralInRange(0x81, 0xFE)) +
                   Byte(data.ConsumeIntegralInRange(0x30, 0x39));
    }
    return "?";
}

// A character that is a key by itself: printable ASCII, a control other
// than Esc, DEL, or a wide character.
std::string Character(FuzzedDataProvider& data, Charset charset)
{
    switch (data.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return Byte(data.ConsumeIntegralInRange(0x20, 0x7E));
        case 1: {
            const int control = data.ConsumeIntegralInRange(0x00, 0x1E);
            return Byte(control == 0x1B ? 0x1F : control);
        }
        case 2:
            return Byte(0x7F);
        default:
            return WideCharacter(data, charset);
    }
}

// Whether a CSI sequence of these parameters is a private one or has an
// intermediate byte: a terminal's reply whatever its final byte.
bool IsPrivateOrIntermediate(const std::string& parameters)
{
    return (!parameters.empty() && parameters.front() >= '<' && parameters.front() <= '?') ||
           std::any_of(parameters.begin(), parameters.end(), [](char c) { return c < '0'; });
}

// Whether a CSI sequence of these parameters and final byte is a terminal's
// report: a private prefix, an intermediate byte, a focus report (I or O
// alone) or a cursor position report's two numbers before R.
bool IsReply(const std::string& parameters, int final_byte)
{
    if (IsPrivateOrIntermediate(parameters) ||
        (parameters.empty() && (final_byte == 'I' || final_byte == 'O'))) {
        return true;
    }
    const std::size_t separator = parameters.find(';');
    auto digits = [](std::string_view part) {
        return !part.empty() &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return final_byte == 'R' && separator != std::string::npos &&
           digits(std::string_view(parameters).substr(0, separator)) &&
           digits(std::string_view(parameters).substr(separator + 1));
}

// A CSI or SS3 sequence's parameter and intermediate bytes.
std::string Parameters(FuzzedDataProvider& data)
{
    std::string bytes;
    for (int count = data.ConsumeIntegralInRange(0, 4); count > 0; --count) {
        bytes += Byte(data.ConsumeIntegralInRange(0x20, 0x3F));
    }
    return bytes;
}

// A sequence after ESC: CSI (with the Linux console's ESC [ [ A, and the
// forms of a reply) or SS3.
Key Sequence(FuzzedDataProvider& data, bool whole)
{
    if (data.ConsumeIntegralInRange(0, 4) == 0) {
        return {"[[" + (whole ? Byte(data.ConsumeIntegralInRange(0x40, 0x7E)) : ""), whole};
    }
    const std::string introducer = data.ConsumeBool() ? "[" : "O";
    const std::string parameters = Parameters(data);
    if (!whole) {
        return {introducer + parameters, false};
    }
    int final_byte = data.ConsumeIntegralInRange(0x40, 0x7E);
    // ESC [ [ is where the Linux console's form begins, ESC [ M a mouse
    // report and ESC [ 200 ~ a paste: none a whole key by itself. Mouse
    // reports (SGR's ESC [ < ... M or m, urxvt's numbers before M) and
    // kitty keys (ESC [ ... u), held through their releases, are made below.
    if (introducer == "[" &&
        ((parameters.empty() && (final_byte == '[' || final_byte == 'M')) ||
         (parameters == "200" && final_byte == '~') || final_byte == 'M' || final_byte == 'm' ||
         (final_byte == 'u' && !IsPrivateOrIntermediate(parameters)))) {
        final_byte = 'A';
    }
    Key key{introducer + parameters + Byte(final_byte), true};
    key.report = introducer == "[" && IsReply(parameters, final_byte);
    return key;
}

// How a terminal in a mouse mode encodes its reports.
enum class MouseEncoding { kNormal, kUtf8, kUrxvt, kSgr };

// A value of a mouse report in UTF-8 (mode 1005): one byte below 128, two
// above.
std::string Utf8Value(int value)
{
    return value < 0x80 ? Byte(value) : Byte(0xC0 | (value >> 6)) + Byte(0x80 | (value & 0x3F));
}

// A coordinate in the normal encoding: its value and 32 in a byte; NUL past
// 222, where xterm cannot encode it. The bytes 0xC2 to 0xDF read as the
// first of a UTF-8 coordinate, and are the tables' (where such a report is
// taken as a report cut short): the generator stays clear of them.
std::string NormalCoordinate(int value)
{
    if (value > 222) {
        return Byte(0);
    }
    return Byte(0x20 + (value + 0x20 >= 0xC2 && value + 0x20 <= 0xDF ? 0xE0 - 0x20 : value));
}

// One mouse report after ESC, of the button given (the button in its low
// bits, 32 for a motion, 64 for the wheel).
std::string OneReport(FuzzedDataProvider& data, MouseEncoding encoding, int button, bool released)
{
    const int column = data.ConsumeIntegralInRange(1, 300);
    const int row = data.ConsumeIntegralInRange(1, 100);
    // Only SGR says that a button was released: the others send button 3.
    const int coded = released && encoding != MouseEncoding::kSgr ? (button & ~3) | 3 : button;
    switch (encoding) {
        case MouseEncoding::kSgr:
            return "[<" + std::to_string(button) + ";" + std::to_string(column) + ";" +
                   std::to_string(row) + (released ? "m" : "M");
        case MouseEncoding::kUrxvt:
            return "[" + std::to_string(coded + 32) + ";" + std::to_string(column) + ";" +
                   std::to_string(row) + "M";
        case MouseEncoding::kUtf8:
            return "[M" + Utf8Value(0x20 + coded) + Utf8Value(0x20 + column) +
                   Utf8Value(0x20 + row);
        case MouseEncoding::kNormal:
            break;
    }
    return "[M" + Byte(0x20 + coded) + NormalCoordinate(column) + NormalCoordinate(row);
}

// Now and then a pause before the report about to go on a held button's or
// key's bytes: a while after the one before (a pause before its Esc, which
// is put in front of the press).
void MaybePause(FuzzedDataProvider& data, Key& held)
{
    if (data.ConsumeIntegralInRange(0, 3) == 0) {
        held.pauses.push_back(
            {held.bytes.size() + 1,
             milliseconds(data.ConsumeIntegralInRange<milliseconds::rep>(1, 900))});
    }
}

// What a terminal in a mouse mode sends after ESC: a click (a press, maybe
// motions, then the release), a wheel step, a release alone; or a report cut
// short.
Key MouseReport(FuzzedDataProvider& data, bool whole)
{
    const auto encoding = static_cast<MouseEncoding>(data.ConsumeIntegralInRange(0, 3));
    const bool sgr = encoding == MouseEncoding::kSgr;
    if (!whole) {
        std::string report = sgr ? "[<" : "[M";
        for (int count = data.ConsumeIntegralInRange(0, 2); count > 0; --count) {
            report += sgr ? Byte(data.ConsumeIntegralInRange('0', '9'))
                          : Byte(data.ConsumeIntegralInRange(0x20, 0xFF));
        }
        return {report, false, Breaker::kControlNotNul};
    }
    const int modifiers = data.ConsumeIntegralInRange(0, 7) * 4;  // Shift, Meta, Ctrl
    switch (data.ConsumeIntegralInRange(0, 3)) {
        case 0:  // a wheel step: no release follows
            return {OneReport(data, encoding, 64 + data.ConsumeIntegralInRange(0, 1) + modifiers,
                              false),
                    true, Breaker::kControl, true};
        case 1:  // a release alone
            return {OneReport(data, encoding, data.ConsumeIntegralInRange(0, 2) + modifiers, true),
                    true, Breaker::kControl, true};
        default: {  // a click, the button held maybe while the mouse moves
            const int button = data.ConsumeIntegralInRange(0, 2) + modifiers;
            Key click{OneReport(data, encoding, button, false), true, Breaker::kControl, true};
            click.held = true;
            for (int motions = data.ConsumeIntegralInRange(0, 2); motions > 0; --motions) {
                MaybePause(data, click);
                click.bytes += "\x1B" + OneReport(data, encoding, button + 32, false);
            }
            MaybePause(data, click);
            click.bytes += "\x1B" + OneReport(data, encoding, button, true);
            return click;
        }
    }
}

// A key in the kitty keyboard protocol's form after ESC, from a terminal
// that reports releases: its press, maybe repeats while it is held, then its
// release (event 3); or a release alone, of a key pressed before the wait.
Key KittyKey(FuzzedDataProvider& data)
{
    std::string code = std::to_string(data.ConsumeIntegralInRange(1, 0x10FFFF));
    if (data.ConsumeBool()) {  // with its shifted and base keys
        code += ":" + std::to_string(data.ConsumeIntegralInRange(1, 0x10FFFF));
    }
    const std::string modifiers = std::to_string(data.ConsumeIntegralInRange(1, 255));
    auto event = [&code, &modifiers](int type) {
        return "[" + code + ";" + modifiers + ":" + std::to_string(type) + "u";
    };
    if (data.ConsumeIntegralInRange(0, 3) == 0) {
        return {event(3), true, Breaker::kControl, true};
    }
    std::string press;
    switch (data.ConsumeIntegralInRange(0, 2)) {
        case 0:  // no modifiers, and the event left out
            press = "[" + code + "u";
            break;
        case 1:  // the event left out, with the text the key makes
            press = "[" + code + ";" + modifiers + ";" +
                    std::to_string(data.ConsumeIntegralInRange(32, 0x10FFFF)) + "u";
            break;
        default:
            press = event(1);
    }
    Key key{press, true, Breaker::kControl, true};
    key.held = true;
    for (int repeats = data.ConsumeIntegralInRange(0, 2); repeats > 0; --repeats) {
        MaybePause(data, key);
        key.bytes += "\x1B" + event(2);
    }
    MaybePause(data, key);
    key.bytes += "\x1B" + event(3);
    return key;
}

// Whether a byte may be a C1 control that ends a string or a paste in
// UTF-8, alone or after C2: ST, or the CSI of a paste's closing.
bool MayEnd(int byte)
{
    return byte == 0x9B || byte == 0x9C;
}

// The bytes of a body: any but Esc, `stop` and what may be ST or CSI,
// `count` of them, from a few of the fuzzer's, repeated where there are many.
std::string Body(FuzzedDataProvider& data, std::size_t count, int stop)
{
    std::string body;
    const std::string pattern =
        data.ConsumeBytesAsString(data.ConsumeIntegralInRange<std::size_t>(1, 8));
    for (std::size_t i = 0; i < count; ++i) {
        int byte = pattern.empty() ? 'x' : static_cast<unsigned char>(pattern[i % pattern.size()]);
        if (byte == 0x1B || byte == stop || MayEnd(byte)) {
            byte = 'x';
        }
        body += Byte(byte);
    }
    return body;
}

// Pauses inside a body of `length` bytes that begins at `start`: sometimes,
// once or twice, never before its first byte, each up to `longest`.
std::vector<Pause> Pauses(FuzzedDataProvider& data, std::size_t start, std::size_t length,
                          milliseconds longest)
{
    std::vector<Pause> pauses;
    if (length > 1 && data.ConsumeIntegralInRange(0, 7) == 0) {
        for (int count = data.ConsumeIntegralInRange(1, 2); count > 0; --count) {
            const std::size_t at = start + data.ConsumeIntegralInRange<std::size_t>(1, length - 1);
            // Each pause within the gap: two at one byte would be one longer.
            if (pauses.empty() || pauses.front().at != at) {
                pauses.push_back({at, milliseconds(data.ConsumeIntegralInRange<milliseconds::rep>(
                                          1, longest.count()))});
            }
        }
    }
    return pauses;
}

// A string after ESC: OSC, DCS, APC, PM or SOS, any bytes but Esc (and BEL
// in OSC), then ST, or BEL for OSC; or cut before its end. Now and then
// longer than 4 KiB, as a large reply is. It pauses within its gap, and
// little enough that the wait's other bytes still come within its 1 s.
Key String(FuzzedDataProvider& data, bool whole)
{
    constexpr std::array<char, 5> kIntroducers = {']', 'P', '_', '^', 'X'};
    const char introducer = kIntroducers.at(data.ConsumeIntegralInRange<std::size_t>(0, 4));
    const bool long_one = data.ConsumeIntegralInRange(0, 31) == 0;
    const std::size_t length = long_one ? data.ConsumeIntegralInRange<std::size_t>(4097, 12000)
                                        : data.ConsumeIntegralInRange<std::size_t>(1, 16);
    const int stop = introducer == ']' ? 0x07 : 0x1B;
    const std::string body = Body(data, length, stop);
    Key key{std::string(1, introducer) + body, false, Breaker::kEscapeNotSt};
    key.long_one = long_one;
    if (whole) {
        key.bytes += introducer == ']' && data.ConsumeBool() ? "\a" : "\x1B\\";
        key.whole = true;
        key.report = true;
    }
    // In the body or before its terminator's bytes; now and then before
    // both bytes of ST, each its gap renews (the Esc in front is to come).
    key.pauses = Pauses(data, 2, key.bytes.size() - 1, kStringGap - milliseconds(1));
    const bool st = whole && key.bytes.compare(key.bytes.size() - 2, 2, "\x1B\\") == 0;
    if (st && key.pauses.empty() && data.ConsumeIntegralInRange(0, 3) == 0) {
        for (const std::size_t at : {key.bytes.size() - 1, key.bytes.size()}) {
            key.pauses.push_back(
                {at, milliseconds(data.ConsumeIntegralInRange<milliseconds::rep>(1, 99))});
        }
    }
    key.counts = "1" + std::string(key.bytes.size() - 1, '0');
    return key;
}

// A bracketed paste after ESC: [ 200 ~, any bytes, then ESC [ 201 ~; or cut
// before its closing, with nothing after it. Now and then longer than any
// bound a wait has; pausing inside for up to its gap.
Key Paste(FuzzedDataProvider& data, bool whole)
{
    const std::string closing = "\x1B[201~";
    const bool long_one = data.ConsumeIntegralInRange(0, 31) == 0;
    std::string paste = "[200~";
    if (long_one) {
        paste += Body(data, std::size_t{80} << 10, 0x1B);
    }
    for (int count = data.ConsumeIntegralInRange(0, 24); count > 0; --count) {
        const int byte = data.ConsumeIntegralInRange(0x00, 0xFF);
        paste += Byte(MayEnd(byte) ? 'x' : byte);
        // The closing can only be what ends it.
        if (paste.size() >= closing.size() + 5 &&
            paste.compare(paste.size() - closing.size(), closing.size(), closing) == 0) {
            paste.back() = 'x';
        }
    }
    Key key{paste, false, Breaker::kNothing};
    key.pauses = Pauses(data, 6, paste.size() - 5, kPasteGap - milliseconds(1));
    for (Pause& pause : key.pauses) {
        pause.uncounted = true;
    }
    key.long_one = long_one;
    if (whole) {
        key.bytes += closing;
        key.whole = true;
        key.broken_by = Breaker::kControl;
    }
    key.counts = "11111" + std::string(key.bytes.size() - 5, '0');
    return key;
}

// Strings cut short one after another, as a terminal's garbled replies may
// come: past the wait's bound of bytes now and then.
Key CutStrings(FuzzedDataProvider& data)
{
    const auto count = data.ConsumeIntegralInRange<std::size_t>(2, 5000);
    const char introducer = data.ConsumeBool() ? ']' : 'P';
    Key key{std::string(1, introducer) + "x", false, Breaker::kEscapeNotSt};
    key.counts = "10";
    for (std::size_t i = 1; i < count; ++i) {
        key.bytes += "\x1B" + std::string(1, introducer) + "x";
        key.counts += "b10";
    }
    key.long_one = true;
    return key;
}

// A wide character of a multibyte character set, cut after its first byte
// or bytes.
std::string CutCharacter(FuzzedDataProvider& data, Charset charset)
{
    const std::string character = WideCharacter(data, charset);
    return character.substr(0, data.ConsumeIntegralInRange<std::size_t>(1, character.size() - 1));
}

// What a terminal sends of its own after ESC: mouse reports, kitty keys,
// strings and pastes.
Key TerminalsOwn(FuzzedDataProvider& data)
{
    const bool whole = data.ConsumeBool();
    switch (data.ConsumeIntegralInRange(0, 5)) {
        case 0:
            return MouseReport(data, whole);
        case 1:
            return KittyKey(data);
        case 2:
        case 3:
            return String(data, whole);
        default:
            return Paste(data, whole);
    }
}

// A key whose first bytes continue no broken key of the kind given: Esc or
// a control (but NUL after a mouse report); Esc and anything but `\` after a
// string.
bool Breaks(const Key& key, Breaker breaker)
{
    const auto first = static_cast<unsigned char>(key.bytes.front());
    switch (breaker) {
        case Breaker::kEscapeNotSt:
            return first == 0x1B && key.bytes.compare(0, 2, "\x1B\\") != 0;
        case Breaker::kControlNotNul:
            return first < 0x20 && first != 0;
        default:
            return first < 0x20;
    }
}

}  // namespace

Key NextKey(FuzzedDataProvider& data, Charset charset)
{
    const std::string escape(1, kEscape);
    switch (data.ConsumeIntegralInRange(0, 13)) {
        case 0:
        case 1:
            return {Character(data, charset), true};
        case 2: {  // Alt with a character; ESC [ and ESC O begin sequences,
                   // ESC ], P, _, ^ and X strings
            std::string character = Character(data, charset);
            if (character.size() == 1 &&
                std::string_view("[O]P_^X").find(character.front()) != std::string_view::npos) {
                character = "x";
            }
            return {escape + character, true};
        }
        case 3: {
            Key key = Sequence(data, true);
            key.bytes.insert(0, escape);
            return key;
        }
        case 4: {  // Alt with a key that sends a sequence, as rxvt sends it
            Key key = Sequence(data, true);
            key.bytes.insert(0, escape + escape);
            return key;
        }
        case 5:
            return {escape + Sequence(data, false).bytes, false};
        case 6:
            return {escape + escape + Sequence(data, false).bytes, false};
        case 7:  // Alt with Esc: only [ or O could have followed
            return {escape + escape, false};
        case 8:
        case 9:
        case 10: {  // what a terminal sends of its own
            Key key = TerminalsOwn(data);
            key.bytes.insert(0, escape);
            return key;
        }
        case 11: {  // Alt with a string's introducer, and nothing right after it
            constexpr std::string_view kIntroducers = "]P_^X";
            Key key{escape + kIntroducers[data.ConsumeIntegralInRange<std::size_t>(0, 4)], true};
            key.last = true;
            return key;
        }
        case 12: {
            Key key = CutStrings(data);
            key.bytes.insert(0, escape);
            return key;
        }
        default:  // KOI8-R has one byte a character: none to cut
            if (charset == Charset::kKoi8r) {
                return {Character(data, charset), true};
            }
            return {(data.ConsumeBool() ? escape : "") + CutCharacter(data, charset), false};
    }
}

void AsC1Controls(FuzzedDataProvider& data, Key& key)
{
    std::string& bytes = key.bytes;
    if (bytes.size() < 2 || bytes[0] != kEscape || bytes[1] < 0x40 || bytes[1] > 0x5F) {
        return;
    }
    const bool string = std::string_view("]P_^X").find(bytes[1]) != std::string_view::npos;
    const bool paste = bytes.compare(1, 5, "[200~") == 0;
    bytes[0] = '\xC2';
    bytes[1] = static_cast<char>(bytes[1] + 0x40);
    if (data.ConsumeBool()) {
        // One byte fewer: the pauses come a byte sooner, and the counts,
        // which leave the Esc out, are those of the byte alone.
        bytes.erase(0, 1);
        for (Pause& pause : key.pauses) {
            --pause.at;
        }
    }
    auto ends_with = [&bytes](std::string_view end) {
        return bytes.size() >= end.size() + 2 &&
               bytes.compare(bytes.size() - end.size(), end.size(), end) == 0;
    };
    if (key.whole && string && ends_with("\x1B\\")) {
        bytes.replace(bytes.size() - 2, 2, "\xC2\x9C");
    }
    if (key.whole && paste && ends_with("\x1B[201~")) {
        bytes.replace(bytes.size() - 6, 2, "\xC2\x9B");
    }
}

Key BreakingKey(FuzzedDataProvider& data, Charset charset, Breaker breaker)
{
    for (;;) {
        Key key = NextKey(data, charset);
        if (Breaks(key, breaker)) {
            return key;
        }
        if (data.remaining_bytes() == 0) {
            return {"\x1B[A", true};
        }
    }
}

}  // namespace typed_keys
