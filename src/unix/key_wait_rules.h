#pragma once

// The key wait's rules in numbers, written here alone: the key decoder
// (key_decoder.h) and the job control (job_control.h) take them from here,
// and README.md, docs/listsort.1 and HACKING.md state them, which
// tests/unix/documents_test.cpp holds them to.

#include <chrono>
#include <cstddef>

// How long the rest of a key may take after its first byte. A terminal sends
// a key's bytes together; a pause this long means the key is complete (a
// lone Esc, say).
constexpr std::chrono::milliseconds kRestOfKey{100};
// A string's body comes right after its introducer, in the same burst as the
// terminal writes it; a person's next key comes tens of milliseconds later.
// Esc and an introducer with nothing this soon after them are Alt with that
// key (Alt+], Alt+Shift+P), and what is typed next is left.
constexpr std::chrono::milliseconds kBodyRightAfter{10};
// How long a string may pause between two bytes.
constexpr std::chrono::milliseconds kStringGap{100};
// How long a paste may pause between two bytes. Once a paste has opened, its
// bytes are the paste's until its closing: a paste over a slow link (ssh on
// a lossy mobile connection, whose retransmissions back off to seconds)
// stalls for long, and what a cut paste leaves is command lines that run.
// The bound only keeps a terminal that never closes its paste from holding
// the wait for ever.
constexpr std::chrono::milliseconds kPasteGap{30000};
// How long after a mouse button's or a key's press its release is taken with
// it, however late in the wait the press came. A press with no release
// (X10's mode 9 sends none, nor a terminal that reports no key releases)
// holds the wait this long.
constexpr std::chrono::milliseconds kReleaseWithin{1000};
// What one wait takes at the most, the bodies of strings and pastes aside:
// everything by this long after the first byte, and this many bytes, however
// the keys break; and the release of a click pressed by then.
constexpr std::chrono::milliseconds kLongestWait{1000};
constexpr std::size_t kMostBytes = 8192;
// How often the wait looks at the held job-control signals when nothing
// tells it that one is pending: a continue is seen this soon after `fg`.
constexpr std::chrono::milliseconds kLookEvery{50};
