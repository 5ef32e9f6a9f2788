/*
 * Replays scripted bytes through the key wait, checks the key it returns, and gives back what it
 * left.
 */
#include "key_fixtures.h"

#include <string>
#include <vector>

std::string LeftOf(const std::vector<key_script::Arrival>& script, std::chrono::milliseconds* ended,
                   bool held_open)
{
    const key_script::Outcome outcome = key_script::Run(script, held_open);
    EXPECT_FALSE(outcome.read_past) << "read past the key";
    // The script must begin with a non-empty arrival; the cast keeps 0xD0 as 208, not -48 where
    // char is signed.
    EXPECT_EQ(outcome.first, static_cast<unsigned char>(script.front().bytes.front()));
    if (ended != nullptr) {
        *ended = std::chrono::duration_cast<std::chrono::milliseconds>(outcome.ended);
    }
    return key_script::BytesFrom(script, outcome.taken);
}

std::string Nul(const char* before, const char* after)
{
    // A C string stops at its first NUL, so this one is added by count.
    return std::string(before) + std::string(1, '\0') + after;
}
