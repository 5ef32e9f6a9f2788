#pragma once

// What the tests of where a key ends share: the locale whose character set
// the keys are in, and what the wait's loop leaves of a script of bytes.

#include <chrono>
#include <clocale>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "key_script.h"

// Keys read under a locale's character set, whose multibyte rules say where
// a character ends: UTF-8's, unless a test picks another.
class KeyLocale : public testing::Test {
protected:
    void SetUp() override
    {
        if (!UseLocale("C.UTF-8")) {
            GTEST_SKIP() << "locale C.UTF-8 is not installed";
        }
    }

    void TearDown() override
    {
        if (locale_ != locale_t{}) {
            uselocale(before_);
            freelocale(locale_);
        }
    }

    // Reads keys under the named locale's character set from now on; false
    // when it is not installed.
    bool UseLocale(const char* name)
    {
        const locale_t loaded = newlocale(LC_CTYPE_MASK, name, locale_t{});
        if (loaded == locale_t{}) {
            return false;
        }
        if (locale_ == locale_t{}) {
            before_ = uselocale(loaded);
        } else {
            uselocale(loaded);
            freelocale(locale_);
        }
        locale_ = loaded;
        return true;
    }

    // Skips the test where the locale or its converter is missing.
    void NeedLocale(const char* name)
    {
        if (!UseLocale(name)) {
            GTEST_SKIP() << "locale " << name << " is not installed";
        }
        if (const auto why = NoConverterFor(name)) {
            GTEST_SKIP() << *why;
        }
    }

private:
    locale_t locale_{};
    locale_t before_{};
};

// What the wait leaves of the script for the next reader, with the input
// held open as a terminal's is; and that it read nothing past what it took.
std::string LeftOf(const std::vector<key_script::Arrival>& script,
                   std::chrono::milliseconds* ended = nullptr, bool held_open = true);

// The two texts with a NUL between them, which a literal cannot end in.
std::string Nul(const char* before, const char* after);
