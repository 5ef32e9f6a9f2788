// Fuzzes where a key ends. From the fuzzer's bytes it builds what a user may
// type in one go, key by key, by the rules of escape sequences and of the
// character set, then any bytes at all; the key reader reads one key of it
// from a pipe. It must take exactly the first key when that key is whole,
// always stop where a key ends, and never wait past a key's 100 ms.

#include <array>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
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
// ST (Esc \); after a paste cut short, nothing, since anything else would be
// more of the paste.
enum class Breaker { kControl, kEscapeNotSt, kNothing };

// A key as typed, and whether it ends where its bytes do. A broken key (a
// sequence, a mouse report, a string or a character cut short, or Alt with
// Esc) makes the reader read one byte past it; the generator always follows
// it with a key whose first bytes cannot continue it, so that they begin
// that key.
struct Key {
    std::string bytes;
    bool whole;
    Breaker broken_by = Breaker::kControl;
};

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
    if (introducer == "[" && ((parameters.empty() && (final_byte == '[' || final_byte == 'M')) ||
                              (parameters == "200" && final_byte == '~'))) {
        final_byte = 'A';
    }
    return {introducer + parameters + Byte(final_byte), true};
}

// A mouse report after ESC: [ M and three bytes of 0x20 and up, or fewer.
Key MouseReport(FuzzedDataProvider& data, bool whole)
{
    std::string report = "[M";
    for (int count = whole ? 3 : data.ConsumeIntegralInRange(0, 2); count > 0; --count) {
        report += Byte(data.ConsumeIntegralInRange(0x20, 0xFF));
    }
    return {report, whole};
}

// A string after ESC: OSC, DCS, APC, PM or SOS, any bytes but Esc (and BEL
// in OSC), then ST, or BEL for OSC; or cut before its end.
Key String(FuzzedDataProvider& data, bool whole)
{
    constexpr std::array<char, 5> kIntroducers = {']', 'P', '_', '^', 'X'};
    const char introducer = kIntroducers.at(data.ConsumeIntegralInRange<std::size_t>(0, 4));
    std::string string(1, introducer);
    for (int count = data.ConsumeIntegralInRange(0, 16); count > 0; --count) {
        int byte = data.ConsumeIntegralInRange(0x00, 0xFF);
        if (byte == 0x1B || (byte == 0x07 && introducer == ']')) {
            byte = 'x';
        }
        string += Byte(byte);
    }
    if (!whole) {
        return {string, false, Breaker::kEscapeNotSt};
    }
    return {string + (introducer == ']' && data.ConsumeBool() ? "\a" : "\x1B\\"), true};
}

// A bracketed paste after ESC: [ 200 ~, any bytes, then ESC [ 201 ~; or cut
// before its closing, with nothing after it.
Key Paste(FuzzedDataProvider& data, bool whole)
{
    const std::string closing = "\x1B[201~";
    std::string paste = "[200~";
    for (int count = data.ConsumeIntegralInRange(0, 24); count > 0; --count) {
        paste += Byte(data.ConsumeIntegralInRange(0x00, 0xFF));
        // The closing can only be what ends it.
        if (paste.size() >= closing.size() + 5 &&
            paste.compare(paste.size() - closing.size(), closing.size(), closing) == 0) {
            paste.back() = 'x';
        }
    }
    if (!whole) {
        return {paste, false, Breaker::kNothing};
    }
    return {paste + closing, true};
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
    switch (data.ConsumeIntegralInRange(0, 11)) {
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
        default:  // KOI8-R has one byte a character: none to cut
            if (charset == Charset::kKoi8r) {
                return {Character(data, charset), true};
            }
            return {(data.ConsumeBool() ? escape : "") + CutCharacter(data, charset), false};
    }
}

// A key whose first bytes continue no broken key of the kind given: Esc or
// a control; Esc and anything but `\` after a string.
Key BreakingKey(FuzzedDataProvider& data, Charset charset, Breaker breaker)
{
    for (;;) {
        Key key = NextKey(data, charset);
        const auto first = static_cast<unsigned char>(key.bytes.front());
        const bool breaks = breaker == Breaker::kEscapeNotSt
                                ? first == 0x1B && key.bytes.compare(0, 2, "\x1B\\") != 0
                                : first < 0x20;
        if (breaks) {
            return key;
        }
        if (data.remaining_bytes() == 0) {
            return {"\x1B[A", true};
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

// A key's 100 ms, and what a loaded machine under the sanitizers may add.
constexpr std::chrono::milliseconds kLongestWait{100 + 900};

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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const auto which = data.ConsumeIntegralInRange<std::size_t>(0, kLocales.size() - 1);
    const LocaleCase& locale = kLocales.at(which);
    // Most runs end the input after what was typed, as a pipe does; some keep
    // it open, as a terminal does, where a broken key at the end waits.
    const bool held_open = data.ConsumeIntegralInRange(0, 15) == 0;

    // Keys by the grammar; where the first whole key after the broken ones
    // ends, the reader must stop.
    std::string stream;
    std::size_t boundary = 0;
    bool boundary_known = false;
    bool first_whole = false;
    Breaker breaker = Breaker::kControl;
    const int count = data.ConsumeIntegralInRange(1, 6);
    for (int i = 0; i < count && data.remaining_bytes() > 0; ++i) {
        const bool after_broken = i > 0 && !boundary_known;
        const Key key = after_broken ? BreakingKey(data, locale.charset, breaker)
                                     : NextKey(data, locale.charset);
        stream += key.bytes;
        if (i == 0) {
            first_whole = key.whole;
        }
        if (!boundary_known && key.whole) {
            boundary = stream.size();
            boundary_known = true;
        }
        breaker = key.broken_by;
        // A paste cut short takes whatever comes after it: it ends with the
        // input, or its time.
        if (!key.whole && breaker == Breaker::kNothing) {
            if (!boundary_known) {
                boundary = stream.size();
                boundary_known = true;
            }
            break;
        }
    }
    if (stream.empty()) {
        return 0;
    }
    // A lone Esc is whole only where nothing follows it.
    if (breaker != Breaker::kNothing) {
        stream += data.ConsumeRemainingBytesAsString();
    }

    std::array<int, 2> ends{};
    if (pipe(ends.data()) != 0) {
        return 0;
    }
    // The stream is far smaller than a pipe holds.
    if (write(ends[1], stream.data(), stream.size()) != static_cast<ssize_t>(stream.size())) {
        std::abort();
    }
    if (!held_open) {
        close(ends[1]);
    }

    const locale_t before = uselocale(loaded.at(which));
    const auto start = std::chrono::steady_clock::now();
    const int first = ReadKeyFrom(ends[0]);
    const auto waited = std::chrono::steady_clock::now() - start;
    uselocale(before);

    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    std::size_t left = 0;
    std::array<char, 256> buffer{};
    for (ssize_t got = 0; (got = read(ends[0], buffer.data(), buffer.size())) > 0;) {
        left += static_cast<std::size_t>(got);
    }
    close(ends[0]);
    if (held_open) {
        close(ends[1]);
    }

    const std::size_t taken = stream.size() - left;
    if (first != static_cast<unsigned char>(stream.front())) {
        Fail("the key returned is not the first byte typed", locale, stream, taken, boundary);
    }
    if (waited > kLongestWait) {
        Fail("waited past a key's 100 ms", locale, stream, taken, boundary);
    }
    if (first_whole && taken != boundary) {
        Fail("a whole first key not taken exactly", locale, stream, taken, boundary);
    }
    if (boundary_known && taken != boundary) {
        Fail("stopped where no key ends", locale, stream, taken, boundary);
    }
    return 0;
}
