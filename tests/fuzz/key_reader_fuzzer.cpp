// Fuzzes where a key ends, on scripted time. From the fuzzer's bytes it
// builds what a user may type and a terminal may send in one go, key by key
// (typed_keys.h), by the rules of escape sequences, of mouse reports in every
// encoding, replies, strings and pastes and of the character set, then any
// bytes at all, and the times they come: in one burst, pausing inside some
// strings and pastes, and now and then more typed after the burst. The key
// wait's own loop takes one key of it, as it reads a terminal, on scripted
// time, with the input held open or ending after the last byte. It must take
// exactly the first key when that key is whole (with the reports that come
// right after a report) and end the wait the moment it is, always stop where
// a key ends, stop at the wait's bound of bytes, and never wait past the
// times its keys allow; no sleep, so no slack.

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "key_script.h"
#include "key_wait_rules.h"
#include "typed_keys.h"

namespace {

using std::chrono::milliseconds;
using typed_keys::AsC1Controls;
using typed_keys::Breaker;
using typed_keys::BreakingKey;
using typed_keys::Charset;
using typed_keys::Key;
using typed_keys::NextKey;
using typed_keys::Pause;

// The locales tried, one a character set.
struct LocaleCase {
    const char* name;
    Charset charset;
};
constexpr std::array<LocaleCase, 4> kLocales = {{{"C.UTF-8", Charset::kUtf8},
                                                 {"ru_RU.KOI8-R", Charset::kKoi8r},
                                                 {"ja_JP.EUC-JP", Charset::kEucJp},
                                                 {"zh_CN.GB18030", Charset::kGb18030}}};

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
                       std::size_t taken, std::size_t expected, milliseconds ended)
{
    std::fprintf(stderr,
                 "key decoder: %s\n  locale %s\n  typed  %s (the first 512 bytes)\n  taken  %zu "
                 "bytes, expected %zu, "
                 "the wait ended at %lld ms\n  left   %s\n",
                 what, locale.name, Hex(stream.substr(0, 512)).c_str(), taken, expected,
                 static_cast<long long>(ended.count()),
                 Hex(stream.substr(std::min(taken, stream.size()), 512)).c_str());
    std::abort();
}

std::array<locale_t, kLocales.size()> loaded{};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    for (std::size_t i = 0; i < kLocales.size(); ++i) {
        loaded.at(i) = newlocale(LC_CTYPE_MASK, kLocales.at(i).name, locale_t{});
        if (loaded.at(i) == locale_t{}) {
            std::fprintf(stderr, "key decoder fuzzer: locale %s is not installed\n",
                         kLocales.at(i).name);
            std::exit(1);
        }
    }
    return 0;
}

namespace {

// What the generator made: the stream and its times, where the decoder must
// stop, and when the wait must end.
struct Typed {
    std::string stream;
    std::string counts;         // which bytes the bound of bytes counts (Key::counts)
    std::vector<Pause> pauses;  // in the stream
    std::size_t boundary = 0;
    bool boundary_known = false;
    bool first_whole = false;
    // Whether the last key before the boundary is a report that nothing
    // follows within its 100 ms: the wait then ends 100 ms after it.
    bool ends_after_a_report = false;
    // Whether the boundary falls in a paste cut short.
    bool in_a_cut_paste = false;
    // Whether the last key is Esc and a string's introducer alone.
    bool alt_with_introducer = false;
};

// Where the wait's bound of bytes stops the decoder before `boundary`, if
// it does: as the decoder counts, a byte at a time, and an Esc that cuts a
// string short with the byte after it. `left`: how many it may still take.
std::size_t BoundOfBytes(const Typed& typed, std::size_t boundary, std::size_t& left)
{
    left = kMostBytes;
    for (std::size_t i = 0; i < boundary; ++i) {
        const char count = typed.counts.at(i);
        if (count == '0') {
            continue;
        }
        if (count == 'b') {
            if (left < 2) {
                return i + 2;
            }
            left -= 2;
            ++i;
            continue;
        }
        if (left == 0) {
            return i;
        }
        --left;
    }
    return boundary;
}

Typed Generate(FuzzedDataProvider& data, Charset charset)
{
    Typed typed;
    // Keys by the grammar; where the first whole key after the broken ones
    // (and after the reports that came right after it) ends, the decoder
    // must stop.
    Breaker breaker = Breaker::kControl;
    bool after_broken = false;
    bool chain_open = true;  // whether the decoder reads on past the last key
    bool long_one = false;
    bool nothing_after = false;  // whether anything more would change the last key
    milliseconds paused{};
    const int count = data.ConsumeIntegralInRange(1, 6);
    for (int i = 0; i < count && data.remaining_bytes() > 0 && chain_open; ++i) {
        Key key = after_broken ? BreakingKey(data, charset, breaker) : NextKey(data, charset);
        if (key.long_one && long_one) {
            key = {"\x1B[A", true};
        }
        long_one = long_one || key.long_one;
        // In UTF-8, now and then as a terminal that sends 8-bit controls
        // sends it; never after a broken key, which a control must break.
        if (charset == Charset::kUtf8 && !after_broken && data.ConsumeIntegralInRange(0, 7) == 0) {
            AsC1Controls(data, key);
        }
        // The pauses that the wait's 1 s counts stay well within it; those of
        // a held button or key within the 1 s its release has from its
        // press, which may run past the wait's.
        milliseconds held_for{};
        for (const Pause& pause : key.pauses) {
            milliseconds& timed = key.held ? held_for : paused;
            if (pause.uncounted || timed + pause.length <= milliseconds(900)) {
                typed.pauses.push_back({typed.stream.size() + pause.at, pause.length});
                timed += pause.uncounted ? milliseconds(0) : pause.length;
            }
        }
        paused += held_for;
        // An Esc that cuts a string short counts with the byte after it.
        std::string counts = key.counts;
        counts.insert(0, key.bytes.size() - counts.size(), '1');
        if (after_broken && breaker == Breaker::kEscapeNotSt) {
            counts.front() = 'b';
        }
        typed.stream += key.bytes;
        typed.counts += counts;
        if (i == 0) {
            typed.first_whole = key.whole && !key.report && !key.last;
        }
        breaker = key.broken_by;
        after_broken = !key.whole;
        if (key.whole && !key.report) {
            typed.boundary = typed.stream.size();
            typed.boundary_known = true;
            chain_open = false;
        }
        // Released past the wait's 1 s, a click ends it at once.
        if (key.held && paused >= kLongestWait) {
            typed.boundary = typed.stream.size();
            typed.boundary_known = true;
            typed.ends_after_a_report = true;
            chain_open = false;
        }
        // A paste cut short takes whatever comes after it: it ends with the
        // input, or its time.
        if ((!key.whole && breaker == Breaker::kNothing) || key.last) {
            typed.boundary = typed.stream.size();
            typed.boundary_known = true;
            typed.in_a_cut_paste = !key.last;
            chain_open = false;
            nothing_after = true;
            // Alt+] and the like end 10 ms after the introducer: what is
            // typed after that is left.
            typed.alt_with_introducer = key.last;
            if (key.last && data.ConsumeBool()) {
                const std::string later = data.ConsumeRemainingBytesAsString();
                if (!later.empty()) {
                    typed.pauses.push_back(
                        {typed.stream.size(),
                         kBodyRightAfter +
                             milliseconds(static_cast<unsigned char>(later.front()) % 90)});
                    typed.stream += later;
                    typed.counts += std::string(later.size(), '1');
                }
            }
        }
    }
    if (chain_open && !after_broken) {
        // The last was a report, with nothing after it in its time: all is
        // taken, the decoder having waited 100 ms for another. Now and then
        // the user types after it, as late as that or later, and that is
        // left.
        typed.boundary = typed.stream.size();
        typed.boundary_known = true;
        typed.ends_after_a_report = true;
        if (data.ConsumeBool()) {
            std::string later = data.ConsumeRemainingBytesAsString();
            if (!later.empty()) {
                typed.pauses.push_back(
                    {typed.stream.size(),
                     kRestOfKey + milliseconds(static_cast<unsigned char>(later.front()))});
                typed.stream += later;
                typed.counts += std::string(later.size(), '1');
            }
        }
    } else if (!nothing_after) {
        // A lone Esc is whole only where nothing follows it. Any bytes may
        // complete a mouse button's press, whose release is waited for.
        const std::string rest = data.ConsumeRemainingBytesAsString();
        typed.stream += rest;
        typed.counts += std::string(rest.size(), '1');
    }
    // Past the wait's bound, the decoder stops at it, in the middle of a key.
    if (typed.boundary_known) {
        std::size_t left = 0;
        const std::size_t bound = BoundOfBytes(typed, typed.boundary, left);
        // With nothing left, no other report is waited for.
        typed.ends_after_a_report = typed.ends_after_a_report && left != 0;
        if (bound < typed.boundary) {
            typed.boundary = bound;
            typed.first_whole = false;
            typed.ends_after_a_report = false;
            typed.in_a_cut_paste = false;
            typed.alt_with_introducer = false;
        }
    }
    return typed;
}

// The stream in pieces at its times, and the time each byte comes.
std::vector<key_script::Arrival> Script(const Typed& typed, std::vector<milliseconds>& times)
{
    std::vector<key_script::Arrival> script{{milliseconds(0), ""}};
    std::vector<Pause> pauses = typed.pauses;
    std::stable_sort(pauses.begin(), pauses.end(),
                     [](const Pause& a, const Pause& b) { return a.at < b.at; });
    std::size_t next = 0;
    milliseconds at{};
    for (std::size_t i = 0; i < typed.stream.size(); ++i) {
        bool paused = false;
        for (; next < pauses.size() && pauses.at(next).at <= i; ++next) {
            if (pauses.at(next).at == i && i != 0) {
                at += pauses.at(next).length;
                paused = true;
            }
        }
        if (paused) {
            script.push_back({at, ""});
        }
        script.back().bytes += typed.stream.at(i);
        times.push_back(at);
    }
    return script;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const auto which = data.ConsumeIntegralInRange<std::size_t>(0, kLocales.size() - 1);
    const LocaleCase& locale = kLocales.at(which);
    // Half the runs end the input after what was typed, as a pipe does; the
    // others keep it open, as a terminal does, where a broken key at the end
    // waits.
    const bool held_open = data.ConsumeBool();
    const Typed typed = Generate(data, locale.charset);
    if (typed.stream.empty()) {
        return 0;
    }
    std::vector<milliseconds> times;
    const std::vector<key_script::Arrival> script = Script(typed, times);

    const locale_t before = uselocale(loaded.at(which));
    const key_script::Outcome outcome = key_script::Run(script, held_open);
    uselocale(before);

    const std::string& stream = typed.stream;
    const std::size_t taken = outcome.taken;
    const auto ended = std::chrono::duration_cast<milliseconds>(outcome.ended);
    auto fail = [&](const char* what) { Fail(what, locale, stream, taken, typed.boundary, ended); };
    if (outcome.first != static_cast<unsigned char>(stream.front())) {
        fail("the key returned is not the first byte typed");
    }
    if (outcome.read_past || taken == 0 || taken > stream.size()) {
        fail("read past the key");
    }
    if (typed.first_whole && taken != typed.boundary) {
        fail("a whole first key not taken exactly");
    }
    if (typed.boundary_known && taken != typed.boundary) {
        fail("stopped where no key ends");
    }
    // When the wait ends: the moment a whole key is; 100 ms after the last
    // of a burst of reports, or at the wait's bound; and never past the
    // times its keys allow: 1 s from the first byte, the gap of a string
    // after its last byte, 30 s after the last byte of a paste cut short.
    const milliseconds last = times.at(taken - 1);
    const bool more_came = taken < stream.size();
    if (typed.first_whole && ended != last) {
        fail("a whole first key did not end the wait at once");
    }
    if (typed.ends_after_a_report && taken == typed.boundary && (held_open || more_came) &&
        ended != std::min(last + kRestOfKey, std::max(last, kLongestWait))) {
        fail("a burst of reports did not end 100 ms after its last");
    }
    // Any bytes after broken keys may open a paste too.
    const bool in_a_paste =
        typed.in_a_cut_paste ||
        (!typed.boundary_known && stream.substr(0, taken).find("\x1B[200~") != std::string::npos);
    if (typed.alt_with_introducer && taken == typed.boundary && (held_open || more_came) &&
        ended != last + kBodyRightAfter) {
        fail("Alt with a string's introducer did not end 10 ms after it");
    }
    // A press the taken bytes may hold (a mouse report ends in M, a kitty
    // key in u) waits for its release, past the wait's bound too.
    const std::string_view took(stream.data(), taken);
    const bool may_hold_a_press =
        took.find('M') != std::string_view::npos || took.find('u') != std::string_view::npos;
    const milliseconds press_held =
        may_hold_a_press ? std::min(kLongestWait + kReleaseWithin, last + kReleaseWithin)
                         : milliseconds(0);
    const milliseconds longest =
        in_a_paste ? last + kPasteGap : std::max({kLongestWait, last + kRestOfKey, press_held});
    if (ended < last || ended > longest) {
        fail("waited past the times its keys allow");
    }
    return 0;
}
