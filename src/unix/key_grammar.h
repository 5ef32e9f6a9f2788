#pragma once

// Where one key ends by its bytes alone: escape sequences, mouse reports,
// strings, pastes, characters by the locale's multibyte rules. The key
// decoder (key_decoder.h) holds the wait's rules and times over it; neither
// reads a clock or an input, nor makes a system call.

#include <array>
#include <cstddef>
#include <cwchar>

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
    enum class Wait { kWithinTheKey, kRightAfter, kInAString, kInAPaste };

    Step Take(int byte);
    // What the key is once it has ended; or, when nothing more comes, what
    // it is as it came.
    [[nodiscard]] Kind Settled() const;
    [[nodiscard]] bool Begun() const { return state_ != State::kStart; }
    [[nodiscard]] Wait HowNext() const;
    // Whether the next byte counts against the wait's bounds: all but the
    // bodies of strings and pastes do.
    [[nodiscard]] bool NextCountsAgainstBounds() const { return HowNext() == Wait::kWithinTheKey; }
    // How many bytes may be read at once without one past the key.
    [[nodiscard]] std::size_t MostAtOnce() const;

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
