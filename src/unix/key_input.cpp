#include "key_input.h"

#include <algorithm>
#include <array>
#include <cstddef>

int ReadKey(const KeyInput& input)
{
    KeyDecoder decoder;
    // As much as the decoder ever takes at once: the rest of a paste's
    // closing.
    std::array<unsigned char, 8> bytes{};
    for (;;) {
        switch (decoder.What()) {
            case KeyDecoder::Verdict::kKey:
                return decoder.First();
            case KeyDecoder::Verdict::kNothingYet:
                if (input.read(input.source, bytes.data(), 1, std::nullopt) == 0) {
                    return kEndOfInput;
                }
                decoder.Push(bytes.data(), 1, KeyClock::now());
                break;
            case KeyDecoder::Verdict::kMore: {
                const KeyClock::time_point by = decoder.By();
                // What came after its time is not read: it is the next
                // reader's.
                if (KeyClock::now() >= by) {
                    decoder.TimePassed();
                    break;
                }
                const std::size_t most = std::min(decoder.Most(), bytes.size());
                const std::size_t got = input.read(input.source, bytes.data(), most, by);
                if (got != 0) {
                    decoder.Push(bytes.data(), got, KeyClock::now());
                } else if (KeyClock::now() >= by) {
                    decoder.TimePassed();
                } else {
                    decoder.InputEnded();
                }
                break;
            }
        }
    }
}
