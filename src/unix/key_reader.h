#pragma once

// Where the key that one key press sends ends, from its bytes and the times
// they came alone: the key decoder. It reads no clock and no input, and
// makes no system call; the wait hands it what it read and when
// (key_input.h), and a test hands it a table of bytes and times.
//
// Two layers: KeyGrammar says where one key ends by its bytes (escape
// sequences, mouse reports, strings, pastes, characters by the locale's
// multibyte rules); KeyDecoder holds the wait's rules over it (the keys that
// bytes read past a broken key begin, a terminal's reports in bursts, a
// click through its release, and the wait's bounds of time and bytes), and
// every time.

#include <array>
#include <chrono>
#include <cstddef>
#include <cwchar>

// What the wait returns when the input has ended or failed.
constexpr int kEndOfInput = -1;

// When a byte came, or by when one must: a time of the wait's steady clock,
// which the decoder never reads.
using KeyTime = std::chrono::steady_clock::time_point;

// One key by its bytes. Handed them one by one, it says whether the key goes
// on, ends with the byte, or ended before it (the byte then begins the next
// key); and how the next byte is waited for.
class KeyGrammar {
public:
    // What a key turned out to be.
    enum class Kind {
        kBroken,   // cut short by a byte that is no part of it
        kKey,      // what a user types
        kReport,   // a terminal's own: a string, a reply
        kPress,    // a mouse button or a key pressed, whose release may follow
        kRelease,  // a mouse button or a key released
        kMotion,   // a mouse report with no release to wait for: a motion, a wheel step
    };
    enum class Step {
        kGoesOn,
        kEndsWith,           // the key ends with this byte
        kEndedBefore,        // the key ended before this byte, which begins the next
        kEndedBeforeEscape,  // ... before the Esc that came before this byte
    };
    // How the next byte is waited for: within the rest of the key; right
    // after a string's introducer; within a string's gap, or a paste's.
    enum class Wait { kRestOfKey, kRightAfter, kStringGap, kPasteGap };

    Step Take(int byte);
    // What the key is once it has ended; or, when nothing more comes, what
    // it is as it came.
    [[nodiscard]] Kind Settled() const;
    [[nodiscard]] bool Begun() const { return state_ != State::kStart; }
    [[nodiscard]] Wait HowNext() const;
    // Whether the next byte counts against the wait's bounds: all but the
    // bodies of strings and pastes do.
    [[nodiscard]] bool NextCounts() const { return HowNext() == Wait::kRestOfKey; }
    // How many bytes may be read at once without one past the key.
    [[nodiscard]] std::size_t Most() const;

private:
    enum class State {
        kStart,
        kCharacter,     // the rest of a multibyte character
        kEscape,        // after Esc
        kEscapeEscape,  // after Esc Esc
        kCsi,           // after Esc [
        kLinuxConsole,  // after Esc [ [
        kSequence,      // a CSI or SS3 sequence's parameters
        kMouse,         // an X10, normal or UTF-8 mouse report's three fields
        kMouseTail,     // whole, unless a UTF-8 coordinate's second byte follows
        kStringStart,   // after a string's introducer
        kString,        // a string's body
        kStringEscape,  // an Esc in a string
        kPaste,         // a bracketed paste's body
        kEnded,
    };
    // The parameters of a CSI sequence as far as they tell what it is: up to
    // three numbers, their separators, a private prefix (`<`, `=`, `>`, `?`)
    // and whether other bytes came among them.
    struct Parameters {
        int prefix = 0;
        std::array<int, 3> numbers{};
        int digits = 0;  // of the number being read
        int fields = 0;  // numbers with digits
        int separators = 0;
        bool intermediate = false;  // 0x20 to 0x2F
        bool other = false;         // `:`, or a prefix byte past the first
        int event = 0;              // a kitty key's event type (3: released)
        bool in_event = false;      // whether its digits are being read
        std::size_t count = 0;
    };

    Step AfterEscape(int byte);
    Step AfterCsi(int byte);
    Step StringByte(int byte);
    Step PasteByte(int byte);
    Step StartCharacter(int byte);
    Step Character(int byte);
    Step Sequence(int byte);
    Step FinalByte(int byte);
    Step MouseField(int byte);
    Step EndsWith(Kind kind);
    Step EndedBefore(Kind kind);

    State state_ = State::kStart;
    Kind kind_ = Kind::kKey;
    std::mbstate_t character_{};
    bool character_begun_ = false;
    int introducer_ = 0;  // `[` or `O`, or a string's
    Parameters parameters_{};
    // The characters of a string's body or a paste, read by the locale's
    // multibyte rules as they come, so that a C1 control among them (ST,
    // CSI) is told from a byte of a character.
    class Text {
    public:
        // The byte after Esc in the 7-bit form of the C1 control that this
        // byte ends, or 0.
        int ControlEndedBy(int byte);

    private:
        std::mbstate_t state_{};
        bool begun_ = false;
    };

    // A mouse report's field being read, the first byte of a two-byte one,
    // and its button.
    int field_ = 0;
    int lead_ = 0;
    int button_ = 0;
    Text text_{};
    std::size_t matched_ = 0;  // how much of a paste's closing has come, as ESC [ 2 0 1 ~
};

// The wait's key: every byte the wait takes, the first key and what comes
// with it (the keys begun by bytes read past a broken one, a terminal's
// reports in a burst, a mouse click through its release), within the wait's
// bounds. Driven by what it says:
//
// - kNothingYet: no byte yet; the wait waits as long as it takes for one;
// - kMore: the key goes on: up to Most() bytes that come before By();
//   Push them when they come, TimePassed() if none came by then,
//   InputEnded() if the input ended;
// - kKey: whole: Taken() bytes, the first of them First(), or kEndOfInput.
//
// Times: the rest of a key comes within 100 ms of its first byte, and so do
// the keys that bytes read past it begin; a string's body within 10 ms of
// its introducer (else Esc and the introducer are Alt with a key: Alt+],
// Alt+Shift+P), and each byte of it within 100 ms of the one before; a
// paste's within 30 s of the one before; a mouse button's or a kitty key's
// release within 1 s of its press. A report is followed by another that
// comes whole within 100 ms of it, and that one is taken too. Bounds: all
// that one wait takes, the bodies of strings and pastes aside, comes within
// 1 s of the first byte, but for the release of a click pressed by then, and
// is at most 8 KiB, however the keys break.
class KeyDecoder {
public:
    enum class Verdict { kNothingYet, kMore, kKey };

    [[nodiscard]] Verdict What() const { return verdict_; }
    [[nodiscard]] std::size_t Most() const { return grammar_.Most(); }
    [[nodiscard]] KeyTime By() const;
    [[nodiscard]] std::size_t Taken() const { return taken_; }
    [[nodiscard]] int First() const { return first_; }

    // Bytes that came at `at`, before By(): returns how many of them the
    // wait takes, all of them unless its key ends among them.
    std::size_t Push(const unsigned char* bytes, std::size_t count, KeyTime at);
    // Nothing came before By().
    void TimePassed();
    // The input ended, or failed.
    void InputEnded();

private:
    void Take(int byte, KeyTime at);
    void Step(int byte, KeyTime at);
    void Ended(KeyGrammar::Kind kind, KeyTime at);
    void Done() { verdict_ = Verdict::kKey; }
    // Settles what the times and the bounds already decide.
    void Settle();

    KeyGrammar grammar_{};
    Verdict verdict_ = Verdict::kNothingYet;
    int first_ = kEndOfInput;
    std::size_t taken_ = 0;
    std::size_t bytes_left_ = 0;
    KeyTime ends_{};      // the wait's bound of time
    KeyTime rest_{};      // by when the key being taken must be whole
    KeyTime released_{};  // by when a pressed button's release must come
    KeyTime last_{};      // when the last byte came
    KeyTime now_{};       // the latest time the decoder was told of
    bool in_click_ = false;
};
