#include "key_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cwchar>
#include <optional>
#include <string_view>

namespace {

using std::chrono::milliseconds;

// How long the rest of a key may take after its first byte. A terminal sends
// a key's bytes together; a pause this long means the key is complete (a
// lone Esc, say).
constexpr milliseconds kRestOfKey{100};
// A string's body comes right after its introducer, in the same burst as the
// terminal writes it; a person's next key comes tens of milliseconds later.
// Esc and an introducer with nothing this soon after them are Alt with that
// key (Alt+], Alt+Shift+P), and what is typed next is left.
constexpr milliseconds kBodyRightAfter{10};
// How long a string may pause between two bytes.
constexpr milliseconds kStringGap{100};
// How long a paste may pause between two bytes: a paste over a slow link
// (ssh on a mobile connection) comes in pieces.
constexpr milliseconds kPasteGap{1000};
// How long after a mouse button's press its release is taken with it.
constexpr milliseconds kReleaseWithin{1000};
// What one wait takes at the most, a paste's body aside: everything by this
// long after the first byte, and this many bytes, however the keys break.
constexpr milliseconds kLongestWait{1000};
constexpr std::size_t kMostBytes = 8192;
// The longest body of a string (OSC, DCS, APC, PM, SOS). A terminal's replies
// (a colour, a capability, a setting) are tens of bytes, so 4 KiB holds any
// of them with room; the byte that does not fit begins the next key.
constexpr std::size_t kLongestString = 4096;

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

KeyClock::time_point In(milliseconds time)
{
    return KeyClock::now() + time;
}

// What a mouse report says the mouse did: a button pressed, a button
// released, or something with no release to wait for (a wheel step, a
// motion); kNone for a sequence that is no mouse report.
enum class Mouse { kNone, kPress, kRelease, kNoRelease };

// A mouse report's button byte, less its offset in X10 reports: the button
// in its low two bits (3: released, in X10 and normal reports), motion at
// 32, the wheel at 64 (128 and up: buttons 8 to 11, which have releases).
Mouse MouseOf(int button, bool released)
{
    if ((button & 32) != 0 || (button & 0xC0) == 0x40) {
        return Mouse::kNoRelease;
    }
    return released || (button & 3) == 3 ? Mouse::kRelease : Mouse::kPress;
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

// Whether Esc and this byte open a string: OSC (`]`), DCS (`P`), APC (`_`),
// PM (`^`) or SOS (`X`).
bool OpensString(int byte)
{
    return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X';
}

// The parameters of a sequence as far as they tell what it is: a paste's
// opening (`200`), or an SGR mouse report (`<` and the button's number).
class Parameters {
public:
    void Add(int byte)
    {
        if (count_ < kept_.size()) {
            kept_.at(count_) = static_cast<char>(byte);
        }
        ++count_;
    }
    [[nodiscard]] bool Are(std::string_view these) const
    {
        return count_ == these.size() && std::string_view(kept_.data(), count_) == these;
    }
    // The button of an SGR report (ESC [ < button ; column ; row M), or -1.
    [[nodiscard]] int SgrButton() const
    {
        const std::string_view kept(kept_.data(), std::min(count_, kept_.size()));
        if (kept.size() < 2 || kept.front() != '<') {
            return -1;
        }
        int button = 0;
        for (const char digit : kept.substr(1)) {
            if (digit == ';') {
                return button;
            }
            if (digit < '0' || digit > '9' || button > 255) {
                return -1;
            }
            button = button * 10 + (digit - '0');
        }
        return -1;
    }

private:
    std::array<char, 8> kept_{};
    std::size_t count_ = 0;
};

// Takes one key, and with it what one wait takes as a whole: the keys begun
// by bytes read past it, a terminal's reports that come with it, a mouse
// button's release. Within the wait's bounds: kLongestWait from the first
// byte, kMostBytes in all, a paste's body aside, which has only its gap.
class KeyDecoder {
public:
    explicit KeyDecoder(const KeyInput& input) : input_(input) {}

    int Take()
    {
        unsigned char first = 0;
        if (Read(&first, 1, kNoDeadline) == 0) {
            return kEndOfInput;
        }
        ends_ = In(kLongestWait);
        // A terminal sends a key's bytes together: the rest has this long
        // from the first byte; so have the keys that bytes read past it
        // begin. A string, which may take longer, moves it on as its bytes
        // come. A loop, so that a long run of broken keys takes no more
        // stack than one key.
        Deadline rest = In(kRestOfKey);
        for (ReadPast next = NextKeyAt(first); next;) {
            report_ = false;
            next = next->first == kEscape ? TakeRestOfEscape(next->second, rest)
                                          : TakeRestOfCharacter(next->first, rest);
            // No user types a terminal's report, and a terminal sends them
            // in bursts (two replies in a row, a click's press and release):
            // what follows one soon is taken too.
            if (!next && report_) {
                rest = In(kRestOfKey);
                const std::optional<int> more = Next(rest);
                next = more ? NextKeyAt(*more) : kNothingPast;
            }
        }
        return first;
    }

private:
    // The next byte by the deadline, within the wait's bounds.
    std::optional<int> Next(Deadline deadline)
    {
        const KeyClock::time_point by = deadline ? std::min(*deadline, ends_) : ends_;
        unsigned char byte = 0;
        if (bytes_left_ == 0 || KeyClock::now() >= by || Read(&byte, 1, by) == 0) {
            return std::nullopt;
        }
        --bytes_left_;
        return byte;
    }

    // Takes the rest of a character whose first byte was read, as the C
    // library's multibyte rules for the current locale say where it ends: at
    // once in a single-byte character set, after up to three more bytes in
    // UTF-8, and so on for EUC-JP, GB18030 and Big5. A byte that makes the
    // character invalid begins the next key, and so does a control (Esc
    // among them), which continues a character in no character set a locale
    // uses: glibc's GB18030 would call it invalid only a byte later. A first
    // byte that is invalid by itself is a key of its own.
    ReadPast TakeRestOfCharacter(int first, Deadline deadline)
    {
        const auto incomplete = static_cast<std::size_t>(-2);
        const auto invalid = static_cast<std::size_t>(-1);
        std::mbstate_t state{};
        char byte = static_cast<char>(first);
        for (std::size_t length = std::mbrlen(&byte, 1, &state); length == incomplete;) {
            const std::optional<int> next = Next(deadline);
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

    // Takes the rest of a key that began with Esc, from its second byte,
    // read already or not: a CSI sequence (ESC [ ...), with a mouse report
    // or a paste among them, an SS3 sequence (ESC O ..., with parameters as
    // in ESC O 2 P), a string, Alt with a character (ESC x) or with a key
    // that sends a sequence itself (ESC ESC [ A from rxvt), Alt with Esc, or
    // nothing for Esc itself.
    ReadPast TakeRestOfEscape(std::optional<int> second, Deadline& deadline)
    {
        if (!second) {
            second = Next(deadline);
        }
        if (!second) {
            return kNothingPast;
        }
        if (*second == '[' || *second == 'O') {
            return TakeRestOfIntroduced(*second, deadline);
        }
        if (OpensString(*second)) {
            return TakeRestOfString(*second, deadline);
        }
        if (*second != kEscape) {
            return TakeRestOfCharacter(*second, deadline);
        }
        // After ESC ESC only a sequence's introducer belongs to the key.
        const std::optional<int> third = Next(deadline);
        if (!third) {
            return kNothingPast;
        }
        if (*third == '[' || *third == 'O') {
            return TakeRestOfIntroduced(*third, deadline);
        }
        return NextKeyAt(*third);
    }

    // Takes the rest of a sequence whose introducer, `[` or `O` after Esc,
    // was read; a mouse button's press, with its release.
    ReadPast TakeRestOfIntroduced(int introducer, Deadline deadline)
    {
        if (introducer == 'O') {
            Mouse none = Mouse::kNone;
            return TakeRestOfSequence(introducer, Next(deadline), deadline, none);
        }
        Mouse mouse = Mouse::kNone;
        const ReadPast past = TakeRestOfCsi(deadline, mouse);
        report_ = report_ || mouse != Mouse::kNone;
        return !past && mouse == Mouse::kPress ? TakeRestOfClick() : past;
    }

    // Takes the rest of a CSI sequence, whose ESC [ was read, and says what
    // mouse report it was.
    ReadPast TakeRestOfCsi(Deadline deadline, Mouse& mouse)
    {
        const std::optional<int> next = Next(deadline);
        if (next == '[') {
            // The Linux console sends F1 to F5 as ESC [ [ A to ESC [ [ E: a
            // second `[`, then the final byte.
            const std::optional<int> final_byte = Next(deadline);
            return !final_byte || IsFinal(*final_byte) ? kNothingPast : NextKeyAt(*final_byte);
        }
        if (next == 'M') {
            return TakeRestOfMouseReport(deadline, mouse);
        }
        return TakeRestOfSequence('[', next, deadline, mouse);
    }

    // Takes the rest of a CSI or SS3 sequence from `byte`, the next one
    // after what was read of it. Any byte that is neither a parameter nor a
    // final byte (Esc, a control, DEL, or one of 0x80 and up) begins the
    // next key. ESC [ 200 ~ opens a bracketed paste, taken with it; ESC [ <
    // ... M or m is an SGR mouse report.
    ReadPast TakeRestOfSequence(int introducer, std::optional<int> byte, Deadline deadline,
                                Mouse& mouse)
    {
        Parameters parameters;
        while (byte && IsParameter(*byte)) {
            parameters.Add(*byte);
            byte = Next(deadline);
        }
        if (!byte) {
            return kNothingPast;
        }
        if (!IsFinal(*byte)) {
            return NextKeyAt(*byte);
        }
        if (introducer != '[') {
            return kNothingPast;
        }
        if (parameters.Are("200") && *byte == '~') {
            return TakeRestOfPaste();
        }
        const int button = parameters.SgrButton();
        if (button >= 0 && (*byte == 'M' || *byte == 'm')) {
            mouse = MouseOf(button, *byte == 'm');
        }
        return kNothingPast;
    }

    // Takes the rest of an X10 or normal mouse report, ESC [ M and three
    // bytes (the button, the column and the row, each 0x20 and up), whose
    // `M` was read. A control is no part of one, and begins the next key.
    ReadPast TakeRestOfMouseReport(Deadline deadline, Mouse& mouse)
    {
        int button = 0;
        for (int left = 3; left > 0; --left) {
            const std::optional<int> byte = Next(deadline);
            if (!byte) {
                return kNothingPast;
            }
            if (*byte < 0x20) {
                return NextKeyAt(*byte);
            }
            button = left == 3 ? *byte - 0x20 : button;
        }
        mouse = MouseOf(button, false);
        return kNothingPast;
    }

    // Takes what follows a mouse button's press through its release, within
    // kReleaseWithin: the reports of motions meanwhile, of other buttons,
    // and the release. A click is one key. What is no mouse report begins
    // the next key.
    ReadPast TakeRestOfClick()
    {
        const Deadline by = In(kReleaseWithin);
        for (;;) {
            const std::optional<int> byte = Next(by);
            if (!byte || *byte != kEscape) {
                return byte ? NextKeyAt(*byte) : kNothingPast;
            }
            const Deadline rest = In(kRestOfKey);
            const std::optional<int> second = Next(rest);
            if (second != '[') {
                return second ? NextKeyStart{kEscape, second} : kNothingPast;
            }
            Mouse mouse = Mouse::kNone;
            const ReadPast past = TakeRestOfCsi(rest, mouse);
            if (past || mouse == Mouse::kRelease || mouse == Mouse::kNone) {
                return past;
            }
        }
    }

    // Takes the rest of a string that its introducer (`]`, `P`, `_`, `^` or
    // `X` after Esc) began, through its terminator: ST (Esc \), or BEL for
    // OSC, as xterm ends its replies either way. An Esc followed by anything
    // else ends the string early, and the two begin the next key. With no
    // body right after the introducer, the two are Alt with that key.
    ReadPast TakeRestOfString(int introducer, Deadline& deadline)
    {
        constexpr int kBell = 0x07;
        std::optional<int> byte = Next(In(kBodyRightAfter));
        for (std::size_t body = 0; byte; ++body) {
            report_ = true;
            if (*byte == kBell && introducer == ']') {
                return kNothingPast;
            }
            if (*byte == kEscape) {
                deadline = In(kStringGap);
                const std::optional<int> next = Next(deadline);
                return !next || *next == '\\' ? kNothingPast : NextKeyStart{kEscape, next};
            }
            if (body == kLongestString) {
                return NextKeyAt(*byte);
            }
            deadline = In(kStringGap);
            byte = Next(deadline);
        }
        return kNothingPast;
    }

    // Takes the rest of a bracketed paste, whose opening ESC [ 200 ~ was
    // read, through its closing ESC [ 201 ~: whatever was pasted, controls
    // and Esc included, and however long, is one key, and nothing of it is
    // left. It ends early only where the input pauses for kPasteGap or ends.
    ReadPast TakeRestOfPaste()
    {
        constexpr std::string_view kClosing = "\x1B[201~";
        std::array<unsigned char, kClosing.size()> piece{};
        std::size_t matched = 0;  // how much of the closing has come
        for (;;) {
            // Never more than the closing may still need: a read never
            // takes a byte past it.
            const std::size_t got = Read(piece.data(), kClosing.size() - matched, In(kPasteGap));
            if (got == 0) {
                return kNothingPast;
            }
            for (std::size_t i = 0; i < got; ++i) {
                const auto byte = static_cast<char>(piece.at(i));
                // The closing begins with the one Esc in it: a byte that
                // breaks a match may begin another.
                matched = byte == kClosing[matched] ? matched + 1 : byte == kEscape ? 1 : 0;
                if (matched == kClosing.size()) {
                    return kNothingPast;
                }
            }
        }
    }

    std::size_t Read(unsigned char* into, std::size_t most, Deadline deadline) const
    {
        return input_.read(input_.source, into, most, deadline);
    }

    const KeyInput& input_;
    KeyClock::time_point ends_{};
    std::size_t bytes_left_ = kMostBytes - 1;  // the first byte is one
    // Whether the key being taken is a terminal's report: a string, or a
    // mouse report.
    bool report_ = false;
};

}  // namespace

int ReadKey(const KeyInput& input)
{
    return KeyDecoder(input).Take();
}
