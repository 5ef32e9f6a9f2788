#include "key_decoder.h"

#include <algorithm>
#include <cstddef>

#include "key_wait_rules.h"

namespace {

constexpr int kEscape = 0x1B;

}  // namespace

KeyTime KeyDecoder::MoreBy() const
{
    switch (grammar_.HowNext()) {
        case KeyGrammar::Wait::kRightAfter:
            return last_ + kBodyRightAfter;
        case KeyGrammar::Wait::kInAString:
            return last_ + kStringGap;
        case KeyGrammar::Wait::kInAPaste:
            return last_ + kPasteGap;
        case KeyGrammar::Wait::kWithinTheKey:
            break;
    }
    // A click has its release's time from its press, also past the wait's
    // bound: a click pressed late in a burst of reports is taken whole. A
    // report within it has the rest of a key from its own first byte.
    if (in_click_) {
        return grammar_.Begun() ? std::min(rest_, released_) : released_;
    }
    return std::min(rest_, ends_);
}

std::size_t KeyDecoder::Push(const unsigned char* bytes, std::size_t count, KeyTime at)
{
    std::size_t taken = 0;
    for (; taken < count && need_ != KeyNeed::kNothing; ++taken) {
        if (need_ == KeyNeed::kMore && grammar_.NextCountsAgainstBounds() && bytes_left_ == 0) {
            Done();
            break;
        }
        Take(bytes[taken], at);  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    }
    now_ = std::max(now_, at);
    Settle();
    return taken;
}

void KeyDecoder::TimePassed()
{
    if (need_ != KeyNeed::kMore) {
        return;
    }
    now_ = std::max(now_, MoreBy());
    if (!grammar_.Begun()) {
        Done();  // no next key, no more of the click
        return;
    }
    Ended(grammar_.Settled(), last_);
    Settle();
}

void KeyDecoder::InputEnded()
{
    Done();
}

void KeyDecoder::Take(int byte, KeyTime at)
{
    ++taken_;
    if (need_ == KeyNeed::kFirstByte) {
        need_ = KeyNeed::kMore;
        first_ = byte;
        ends_ = at + kLongestWait;
        rest_ = at + kRestOfKey;
        bytes_left_ = kMostBytes;
    }
    if (grammar_.NextCountsAgainstBounds()) {
        --bytes_left_;  // never 0 here: the wait ends first
    }
    Step(byte, at);
    last_ = at;
}

void KeyDecoder::Step(int byte, KeyTime at)
{
    // Within a click, each report that follows the press has the rest of a
    // key from its own first byte.
    if (in_click_ && !grammar_.Begun()) {
        rest_ = at + kRestOfKey;
    }
    switch (grammar_.Take(byte)) {
        case KeyGrammar::Step::kGoesOn:
            return;
        case KeyGrammar::Step::kEndsWith:
            Ended(grammar_.Settled(), at);
            return;
        case KeyGrammar::Step::kEndedBefore:
            // A terminal cannot be peeked: the byte that showed where the key
            // ended is read already, and begins the next key, which is taken
            // whole too.
            Ended(grammar_.Settled(), last_);
            if (need_ == KeyNeed::kMore) {
                Step(byte, at);
            }
            return;
        case KeyGrammar::Step::kEndedBeforeEscape:
            // An Esc that is no terminator cut a string short: the two begin
            // the next key, with the rest of a key from the Esc, and count as
            // its bytes.
            Ended(KeyGrammar::Kind::kBroken, last_);
            if (bytes_left_ < 2 || at >= ends_) {
                Done();
                return;
            }
            bytes_left_ -= 2;
            rest_ = last_ + kRestOfKey;
            static_cast<void>(grammar_.Take(kEscape));
            Step(byte, at);
            return;
    }
}

// A key has ended, its last byte having come at `at`: what the wait does
// next.
void KeyDecoder::Ended(KeyGrammar::Kind kind, KeyTime at)
{
    grammar_ = KeyGrammar{};
    using Kind = KeyGrammar::Kind;
    if (in_click_) {
        // What follows a button's or a key's press through its release is
        // one key: the reports of motions meanwhile, of other buttons and
        // keys, and the release. Anything else ends the click, and goes as
        // it would after it.
        if (kind == Kind::kPress || kind == Kind::kMotion) {
            return;
        }
        in_click_ = false;
    }
    switch (kind) {
        case Kind::kBroken:
            return;  // the byte that broke it begins the next key, in the same time
        case Kind::kKey:
            Done();
            return;
        case Kind::kPress:
            in_click_ = true;
            released_ = at + kReleaseWithin;
            return;
        case Kind::kReport:
        case Kind::kRelease:
        case Kind::kMotion:
            // No user types a terminal's report, and a terminal sends them
            // in bursts (two replies in a row, a click's press and release):
            // what follows one within the rest of a key is taken too. So is a
            // key typed that soon after it: a terminal cannot be peeked, and
            // a second report is known only by its first byte.
            rest_ = at + kRestOfKey;
            return;
    }
}

void KeyDecoder::Settle()
{
    while (need_ == KeyNeed::kMore) {
        if (grammar_.NextCountsAgainstBounds() && bytes_left_ == 0) {
            Done();
            return;
        }
        if (MoreBy() > now_) {
            return;
        }
        TimePassed();
    }
}
