// Fuzzes where a key ends. From the fuzzer's bytes it builds what a user may
// type and a terminal may send in one go, key by key, by the rules of escape
// sequences, of mouse reports, strings and pastes and of the character set,
// then any bytes at all; a writer sends it through a pipe, pausing inside
// some strings and pastes, and the key reader reads one key of it, from a
// read end that blocks or does not. It must take exactly the first key when
// that key is whole (with the reports that come right after a report),
// always stop where a key ends, stop at the wait's bound of bytes, and never
// wait past the times its keys allow.

#include <array>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include "key_reader.h"
#include "key_wait.h"

namespace {

// The character sets tried, and how each forms a character.
enum class Charset { kUtf8, kKoi8r, kEucJp, kGb18030 };

struct LocaleCase {
    const char* name;
    Charset charset;
};
constexpr std::array<LocaleCase, 4> kLocales = {{{"C.UTF-8", Charset::kUtf8},
                                                 {"ru_RU.KOI8-R", Charset::kKoi8r},
                                                 {"ja_JP.EUC-JP", Charset::kEucJp},
                                                 {"zh_CN.GB18030", Charset::kGb18030}}};

constexpr char kEscape = '\x1B';

// What may follow a broken key so that the reader sees where it ends: a key
// that begins with Esc or another control, which continues no sequence nor
// character; after a string cut short, a key that begins with Esc and is no
// ST (Esc \); after a string past its bound, a key that begins with neither
// Esc nor BEL, whose first byte is the one that does not fit; after a paste
// cut short, nothing, since anything else would be more of the paste.
enum class Breaker { kControl, kEscapeNotSt, kNoTerminator, kNothing };

// A key as typed or sent, and whether it ends where its bytes do. A broken
// key (a sequence, a mouse report, a string or a character cut short, or Alt
// with Esc) makes the reader read one byte past it; the generator always
// follows it with a key whose first bytes cannot continue it, so that they
// begin that key. A report (a whole string, a click, a wheel step) is no
// key a user types: the key after it comes in the same burst, and is taken
// too. Alt with a string's introducer is whole only with nothing after it.
struct Key {
    std::string bytes;
    bool whole;
    Breaker broken_by = Breaker::kControl;
    bool report = false;
    bool last = false;
    // Where in its bytes the writer pauses, inside a string's or a paste's
    // body.
    std::vector<std::size_t> pauses{};
    // Whether it is long enough to take its time under the sanitizers.
    bool long_one = false;
    // How many of its bytes the wait's bound of bytes does not count: a
    // paste's body and closing.
    std::size_t uncounted = 0;
};

// How long the writer pauses inside a body: long enough for the reader to
// find nothing there and wait, well within a string's gap.
constexpr std::chrono::milliseconds kPause{5};
// What one wait takes at the most, a paste's body aside.
constexpr std::size_t kMostBytes = 8192;
constexpr std::size_t kLongestString = 4096;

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

// A CSI or SS3 sequence's parameter and intermediate bytes.
std::string Parameters(FuzzedDataProvider& data)
{
    std::string bytes;
    for (int count = data.ConsumeIntegralInRange(0, 4); count > 0; --count) {
        bytes += Byte(data.ConsumeIntegralInRange(0x20, 0x3F));
    }
    return bytes;
}

// A sequence after ESC: CSI (with the Linux console's ESC [ [ A) or SS3.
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
    // report and ESC [ 200 ~ a paste: none a whole key by itself.
    // ESC [ < ... M or m would be an SGR mouse report: made below.
    if (introducer == "[" && ((parameters.empty() && (final_byte == '[' || final_byte == 'M')) ||
                              (parameters == "200" && final_byte == '~') ||
                              (!parameters.empty() && parameters.front() == '<' &&
                               (final_byte == 'M' || final_byte == 'm')))) {
        final_byte = 'A';
    }
    return {introducer + parameters + Byte(final_byte), true};
}

// One mouse report after ESC, X10 or SGR, of the button byte given (the
// button in its low bits, 32 for a motion, 64 for the wheel).
std::string OneReport(FuzzedDataProvider& data, bool sgr, int button, bool released)
{
    const int column = data.ConsumeIntegralInRange(1, 300);
    const int row = data.ConsumeIntegralInRange(1, 100);
    if (sgr) {
        return "[<" + std::to_string(button) + ";" + std::to_string(column) + ";" +
               std::to_string(row) + (released ? "m" : "M");
    }
    // X10 has no release of a button of its own: button 3 is the release.
    const int x10_button = released ? (button & ~3) | 3 : button;
    return "[M" + Byte(0x20 + x10_button) + Byte(0x20 + std::min(column, 0xDF)) +
           Byte(0x20 + std::min(row, 0xDF));
}

// What a terminal in a mouse mode sends after ESC: a click (a press, maybe
// motions, then the release), a wheel step, a release alone; or a report cut
// short.
Key MouseReport(FuzzedDataProvider& data, bool whole)
{
    const bool sgr = data.ConsumeBool();
    if (!whole) {
        std::string report = sgr ? "[<" : "[M";
        for (int count = data.ConsumeIntegralInRange(0, 2); count > 0; --count) {
            report += sgr ? Byte(data.ConsumeIntegralInRange('0', '9'))
                          : Byte(data.ConsumeIntegralInRange(0x20, 0xFF));
        }
        return {report, false};
    }
    const int modifiers = data.ConsumeIntegralInRange(0, 7) * 4;  // Shift, Meta, Ctrl
    switch (data.ConsumeIntegralInRange(0, 3)) {
        case 0:  // a wheel step: no release follows
            return {OneReport(data, sgr, 64 + data.ConsumeIntegralInRange(0, 1) + modifiers, false),
                    true, Breaker::kControl, true};
        case 1:  // a release alone
            return {OneReport(data, sgr, data.ConsumeIntegralInRange(0, 2) + modifiers, true), true,
                    Breaker::kControl, true};
        default: {  // a click, the button held maybe while the mouse moves
            const int button = data.ConsumeIntegralInRange(0, 2) + modifiers;
            std::string click = OneReport(data, sgr, button, false);
            for (int motions = data.ConsumeIntegralInRange(0, 2); motions > 0; --motions) {
                click += "\x1B" + OneReport(data, sgr, button + 32, false);
            }
            return {click + "\x1B" + OneReport(data, sgr, button, true), true, Breaker::kControl,
                    true};
        }
    }
}

// The bytes of a body: any but Esc and `stop`, `count` of them, from a few
// of the fuzzer's, repeated where there are many.
std::string Body(FuzzedDataProvider& data, std::size_t count, int stop)
{
    std::string body;
    const std::string pattern =
        data.ConsumeBytesAsString(data.ConsumeIntegralInRange<std::size_t>(1, 8));
    for (std::size_t i = 0; i < count; ++i) {
        int byte = pattern.empty() ? 'x' : static_cast<unsigned char>(pattern[i % pattern.size()]);
        if (byte == 0x1B || byte == stop) {
            byte = 'x';
        }
        body += Byte(byte);
    }
    return body;
}

// Where the writer pauses inside a body of `length` bytes that begins at
// `start`: sometimes, once or twice, never before its first byte.
std::vector<std::size_t> Pauses(FuzzedDataProvider& data, std::size_t start, std::size_t length)
{
    std::vector<std::size_t> pauses;
    if (length > 1 && data.ConsumeIntegralInRange(0, 7) == 0) {
        for (int count = data.ConsumeIntegralInRange(1, 2); count > 0; --count) {
            pauses.push_back(start + data.ConsumeIntegralInRange<std::size_t>(1, length - 1));
        }
    }
    return pauses;
}

// A string after ESC: OSC, DCS, APC, PM or SOS, any bytes but Esc (and BEL
// in OSC), then ST, or BEL for OSC; cut before its end; or past its bound,
// where the byte that does not fit begins the next key.
Key String(FuzzedDataProvider& data, bool whole)
{
    constexpr std::array<char, 5> kIntroducers = {']', 'P', '_', '^', 'X'};
    const char introducer = kIntroducers.at(data.ConsumeIntegralInRange<std::size_t>(0, 4));
    const bool past_bound = data.ConsumeIntegralInRange(0, 31) == 0;
    const std::size_t length =
        past_bound ? kLongestString + 1 : data.ConsumeIntegralInRange<std::size_t>(1, 16);
    const int stop = introducer == ']' ? 0x07 : 0x1B;
    // The byte that does not fit is the next key's first.
    const std::string body = Body(data, past_bound ? kLongestString : length, stop);
    Key key{std::string(1, introducer) + body, false, Breaker::kEscapeNotSt};
    key.pauses = Pauses(data, 2, body.size());
    key.long_one = past_bound;
    if (past_bound) {
        key.broken_by = Breaker::kNoTerminator;
        key.report = false;
        return key;
    }
    if (whole) {
        key.bytes += introducer == ']' && data.ConsumeBool() ? "\a" : "\x1B\\";
        key.whole = true;
        key.report = true;
    }
    return key;
}

// A bracketed paste after ESC: [ 200 ~, any bytes, then ESC [ 201 ~; or cut
// before its closing, with nothing after it. Now and then longer than any
// bound a wait has, with pauses in it.
Key Paste(FuzzedDataProvider& data, bool whole)
{
    const std::string closing = "\x1B[201~";
    const bool long_one = data.ConsumeIntegralInRange(0, 31) == 0;
    std::string paste = "[200~";
    if (long_one) {
        paste += Body(data, std::size_t{80} << 10, 0x1B);
    }
    for (int count = data.ConsumeIntegralInRange(0, 24); count > 0; --count) {
        paste += Byte(data.ConsumeIntegralInRange(0x00, 0xFF));
        // The closing can only be what ends it.
        if (paste.size() >= closing.size() + 5 &&
            paste.compare(paste.size() - closing.size(), closing.size(), closing) == 0) {
            paste.back() = 'x';
        }
    }
    Key key{paste, false, Breaker::kNothing};
    key.pauses = Pauses(data, 6, paste.size() - 5);
    key.long_one = long_one;
    if (whole) {
        key.bytes += closing;
        key.whole = true;
        key.broken_by = Breaker::kControl;
    }
    key.uncounted = key.bytes.size() - 5;  // all but [200~, Esc being added
    return key;
}

// Strings cut short one after another, as a terminal's garbled replies may
// come: past the wait's bound of bytes now and then.
Key CutStrings(FuzzedDataProvider& data)
{
    const auto count = data.ConsumeIntegralInRange<std::size_t>(2, 3000);
    const char introducer = data.ConsumeBool() ? ']' : 'P';
    std::string strings;
    for (std::size_t i = 0; i < count; ++i) {
        strings += (i == 0 ? "" : "\x1B") + std::string(1, introducer) + "x";
    }
    Key key{strings, false, Breaker::kEscapeNotSt};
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
        case 3:
            return {escape + Sequence(data, true).bytes, true};
        case 4:  // Alt with a key that sends a sequence, as rxvt sends it
            return {escape + escape + Sequence(data, true).bytes, true};
        case 5:
            return {escape + Sequence(data, false).bytes, false};
        case 6:
            return {escape + escape + Sequence(data, false).bytes, false};
        case 7:  // Alt with Esc: only [ or O could have followed
            return {escape + escape, false};
        case 8:
        case 9:
        case 10: {  // what a terminal sends of its own: mouse, strings, pastes
            const bool whole = data.ConsumeBool();
            Key key = data.ConsumeIntegralInRange(0, 2) == 0 ? MouseReport(data, whole)
                      : data.ConsumeBool()                   ? String(data, whole)
                                                             : Paste(data, whole);
            key.bytes.insert(0, escape);
            return key;
        }
        case 11: {  // Alt with a string's introducer, and nothing after it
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

// A key whose first bytes continue no broken key of the kind given: Esc or
// a control; Esc and anything but `\` after a string; after a string past
// its bound, neither Esc nor BEL.
bool Breaks(const Key& key, Breaker breaker)
{
    const auto first = static_cast<unsigned char>(key.bytes.front());
    switch (breaker) {
        case Breaker::kEscapeNotSt:
            return first == 0x1B && key.bytes.compare(0, 2, "\x1B\\") != 0;
        case Breaker::kNoTerminator:
            return first != 0x1B && first != 0x07;
        default:
            return first < 0x20;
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
            return {breaker == Breaker::kNoTerminator ? "x" : "\x1B[A", true};
        }
    }
}

std::string Hex(const std::string& bytes)
{
    std::string hex;
    std::array<char, 4> one{};
    for (const char c : bytes) {
        std::snprintf(one.data(), one.size(), "%02X ", static_cast<unsigned char>(c));
        hex += one.data();
    }
    return hex;
}

[[noreturn]] void Fail(const char* what, const LocaleCase& locale, const std::string& stream,
                       std::size_t taken, std::size_t expected)
{
    std::fprintf(stderr,
                 "key reader: %s\n  locale %s\n  typed  %s\n  taken  %zu bytes, expected %zu\n"
                 "  left   %s\n",
                 what, locale.name, Hex(stream).c_str(), taken, expected,
                 Hex(stream.substr(std::min(taken, stream.size()))).c_str());
    std::abort();
}

// What a loaded machine under the sanitizers may add to the times keys
// allow.
constexpr std::chrono::milliseconds kSlack{900};

std::array<locale_t, kLocales.size()> loaded{};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    for (std::size_t i = 0; i < kLocales.size(); ++i) {
        loaded.at(i) = newlocale(LC_CTYPE_MASK, kLocales.at(i).name, locale_t{});
        if (loaded.at(i) == locale_t{}) {
            std::fprintf(stderr, "key reader fuzzer: locale %s is not installed\n",
                         kLocales.at(i).name);
            std::exit(1);
        }
    }
    return 0;
}

namespace {

// What the generator made: the stream, where the reader must stop, and how
// long it may take.
struct Typed {
    std::string stream;
    std::size_t boundary = 0;
    bool boundary_known = false;
    bool first_whole = false;
    std::vector<std::size_t> pauses;
    std::chrono::milliseconds longest{100};
};

Typed Generate(FuzzedDataProvider& data, Charset charset, bool held_open)
{
    Typed typed;
    // Bytes the wait's bound counts before the boundary, and whether a
    // paste came among them, whose body it does not count.
    std::size_t counted = 0;
    bool uncounted_before = false;
    // Keys by the grammar; where the first whole key after the broken ones
    // (and after the reports that came right after it) ends, the reader must
    // stop.
    Breaker breaker = Breaker::kControl;
    bool after_broken = false;
    bool chain_open = true;  // whether the reader reads on past the last key
    bool long_one = false;
    bool nothing_after = false;  // whether anything more would change the last key
    const int count = data.ConsumeIntegralInRange(1, 6);
    for (int i = 0; i < count && data.remaining_bytes() > 0 && chain_open; ++i) {
        Key key = after_broken ? BreakingKey(data, charset, breaker) : NextKey(data, charset);
        // One long key an input, to keep a run short.
        if (key.long_one && long_one) {
            key = {"\x1B[A", true};
        }
        long_one = long_one || key.long_one;
        // A paste cut short in an input held open would wait a paste's 1 s
        // (the key reader's tests wait it): closed here, to keep a run
        // short.
        if (held_open && !key.whole && key.broken_by == Breaker::kNothing) {
            key.bytes += "\x1B[201~";
            key.whole = true;
            key.broken_by = Breaker::kControl;
        }
        for (const std::size_t pause : key.pauses) {
            typed.pauses.push_back(typed.stream.size() + pause);
        }
        typed.stream += key.bytes;
        counted += key.bytes.size() - key.uncounted;
        uncounted_before = uncounted_before || key.uncounted != 0;
        if (i == 0) {
            typed.first_whole = key.whole && !key.report;
        }
        breaker = key.broken_by;
        after_broken = !key.whole;
        if (key.whole && !key.report) {
            typed.boundary = typed.stream.size();
            typed.boundary_known = true;
            chain_open = false;
        }
        // A paste cut short takes whatever comes after it: it ends with the
        // input, or its time (1 s without a byte).
        if ((!key.whole && breaker == Breaker::kNothing) || key.last) {
            typed.boundary = typed.stream.size();
            typed.boundary_known = true;
            chain_open = false;
            nothing_after = true;
        }
    }
    if (chain_open && !after_broken) {
        // The last was a report, with nothing after it: all is taken, the
        // reader having waited for another.
        typed.boundary = typed.stream.size();
        typed.boundary_known = true;
        typed.longest += std::chrono::milliseconds(100);
    } else if (!nothing_after) {
        // A lone Esc is whole only where nothing follows it. Any bytes may
        // complete a mouse button's press, whose release is waited for.
        typed.stream += data.ConsumeRemainingBytesAsString();
        if (held_open) {
            typed.longest += std::chrono::milliseconds(1000);
        }
    }
    // Past the wait's bound, the reader stops at it, in the middle of a key.
    if (typed.boundary_known && counted > kMostBytes) {
        typed.boundary_known = !uncounted_before;
        typed.boundary = kMostBytes;
        typed.first_whole = false;
    }
    typed.longest += kPause * static_cast<int>(typed.pauses.size());
    if (long_one) {
        typed.longest += std::chrono::milliseconds(1000);
    }
    return typed;
}

// Writes the stream, pausing where it says, then ends the input unless it is
// held open.
void WriteTyped(const Typed& typed, int fd, bool held_open, std::atomic<bool>& written)
{
    std::size_t at = 0;
    for (const std::size_t pause : typed.pauses) {
        if (pause > at && pause < typed.stream.size()) {
            if (write(fd, typed.stream.data() + at, pause - at) !=
                static_cast<ssize_t>(pause - at)) {
                std::abort();
            }
            at = pause;
            std::this_thread::sleep_for(kPause);
        }
    }
    const std::size_t rest = typed.stream.size() - at;
    if (write(fd, typed.stream.data() + at, rest) != static_cast<ssize_t>(rest)) {
        std::abort();
    }
    if (!held_open) {
        close(fd);
    }
    written = true;
}

// What is left in the pipe once the writer is done.
std::size_t Drain(int fd, const std::atomic<bool>& written)
{
    fcntl(fd, F_SETFL, O_NONBLOCK);
    std::size_t left = 0;
    std::array<char, 4096> buffer{};
    for (;;) {
        const bool done = written;
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            left += static_cast<std::size_t>(got);
        } else if (done) {
            return left;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const auto which = data.ConsumeIntegralInRange<std::size_t>(0, kLocales.size() - 1);
    const LocaleCase& locale = kLocales.at(which);
    // Most runs end the input after what was typed, as a pipe does; some keep
    // it open, as a terminal does, where a broken key at the end waits.
    const bool held_open = data.ConsumeIntegralInRange(0, 15) == 0;
    // The wait's own descriptor on a terminal does not block.
    const bool non_blocking = data.ConsumeBool();
    const Typed typed = Generate(data, locale.charset, held_open);
    if (typed.stream.empty()) {
        return 0;
    }

    std::array<int, 2> ends{};
    if (pipe(ends.data()) != 0) {
        return 0;
    }
    if (non_blocking) {
        fcntl(ends[0], F_SETFL, O_NONBLOCK);
    }
    std::atomic<bool> written{false};
    std::thread writer([&] { WriteTyped(typed, ends[1], held_open, written); });

    const locale_t before = uselocale(loaded.at(which));
    const auto start = std::chrono::steady_clock::now();
    const int first = ReadKeyFrom(ends[0]);
    const auto waited = std::chrono::steady_clock::now() - start;
    uselocale(before);

    const std::size_t left = Drain(ends[0], written);
    writer.join();
    close(ends[0]);
    if (held_open) {
        close(ends[1]);
    }

    const std::string& stream = typed.stream;
    const std::size_t taken = stream.size() - left;
    if (first != static_cast<unsigned char>(stream.front())) {
        Fail("the key returned is not the first byte typed", locale, stream, taken, typed.boundary);
    }
    if (waited > typed.longest + kSlack) {
        Fail("waited past the times its keys allow", locale, stream, taken, typed.boundary);
    }
    if (typed.first_whole && taken != typed.boundary) {
        Fail("a whole first key not taken exactly", locale, stream, taken, typed.boundary);
    }
    if (typed.boundary_known && taken != typed.boundary) {
        Fail("stopped where no key ends", locale, stream, taken, typed.boundary);
    }
    return 0;
}
