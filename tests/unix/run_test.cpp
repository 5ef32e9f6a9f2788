// Whole runs of listsort with its output on a pipe or a file, as a script
// would start it.

#include <string>

#include <gtest/gtest.h>

#include "case_name.h"
#include "child.h"
#include "expected.h"

namespace {

using case_name::operator<<;

struct LocaleCase {
    const char* name;
    Environment environment;
    const char* needs_locale;  // nullptr when the case needs none beyond C
    const Headings* headings;
};

class PipedRun : public testing::TestWithParam<LocaleCase> {};

TEST_P(PipedRun, WritesExactlyTheTwoListings)
{
    const LocaleCase& c = GetParam();
    if (const auto why =
            c.needs_locale ? WhyNotIn(c.needs_locale, Converts::kHeadings) : std::nullopt) {
        GTEST_SKIP() << *why;
    }
    const Exit run = RunListsort(c.environment, Stream::kDevNull, Stream::kPipe);
    EXPECT_TRUE(ExitedWith(run.status, 0));
    EXPECT_EQ(run.out, ExpectedOutput(*c.headings));
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Locales, PipedRun,
    testing::Values(
        LocaleCase{"CUtf8", {"LC_ALL=C.UTF-8"}, nullptr, &kUtf8Headings},
        // LANG unset: the C locale, whose ASCII no terminal of today expects.
        LocaleCase{"CLocale", {}, nullptr, &kUtf8Headings},
        // A locale that groups digits must not change how the numbers look.
        LocaleCase{"RussianUtf8", {"LANG=ru_RU.UTF-8"}, "ru_RU.UTF-8", &kUtf8Headings},
        LocaleCase{"Cp866", {"LC_ALL=ru_RU.IBM866"}, "ru_RU.IBM866", &kCp866Headings},
        LocaleCase{
            "Iso8859_5", {"LC_ALL=ru_RU.ISO-8859-5"}, "ru_RU.ISO-8859-5", &kIso8859_5Headings},
        // Locales from a folder of the user's own instead of the system's archive.
        LocaleCase{
            "LocalePath", {"LOCPATH=/usr/lib/locale", "LC_ALL=C.UTF-8"}, nullptr, &kUtf8Headings},
        LocaleCase{
            "Koi8r", {"LC_CTYPE=ru_RU.KOI8-R", "LANG=C.UTF-8"}, "ru_RU.KOI8-R", &kKoi8rHeadings}),
    CaseName());

TEST(PipedRun, TwoRunsShowTheSameValues)
{
    const Exit first = RunListsort({"LC_ALL=C.UTF-8"}, Stream::kDevNull, Stream::kPipe);
    const Exit second = RunListsort({"LC_ALL=C.UTF-8"}, Stream::kDevNull, Stream::kPipe);
    EXPECT_FALSE(first.out.empty());
    EXPECT_EQ(first.out, second.out);
}

struct ConverterCase {
    const char* name;
    const char* locale;
    const Headings* headings;
    bool loads_converter;
};

class ConverterModules : public testing::TestWithParam<ConverterCase> {};

// The C library's converters are modules that iconv loads from its gconv
// folder: the locales of the program's own tables load none, the others the
// one of their character set. strace shows what the run opens.
TEST_P(ConverterModules, LoadedOnlyWhereTheProgramHasNoTable)
{
    const ConverterCase& c = GetParam();
    if (const auto why = NoStrace()) {
        GTEST_SKIP() << *why;
    }
    if (const auto why = WhyNotIn(c.locale, Converts::kHeadings)) {
        GTEST_SKIP() << *why;
    }
    // The trace on standard error, where listsort itself writes nothing. Its
    // exit status is PipedRun's to check: under strace, the leak checker of
    // a sanitizer build refuses to run, and fails the exit.
    const Exit run =
        RunListsort({std::string("LC_ALL=") + c.locale}, Stream::kDevNull, Stream::kPipe, 20s,
                    {kStrace, "-qq", "-f", "-e", "trace=%file", "-e", "signal=none"});
    EXPECT_EQ(run.out, ExpectedOutput(*c.headings));
    EXPECT_NE(run.err.find("listsort"), std::string::npos) << "no trace of the run's files";
    EXPECT_EQ(run.err.find("/gconv/") != std::string::npos, c.loads_converter) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Locales, ConverterModules,
    testing::Values(ConverterCase{"Koi8r", "ru_RU.KOI8-R", &kKoi8rHeadings, false},
                    ConverterCase{"Cp866", "ru_RU.IBM866", &kCp866Headings, false},
                    ConverterCase{"Iso8859_5", "ru_RU.ISO-8859-5", &kIso8859_5Headings, false},
                    ConverterCase{"EucJp", "ja_JP.EUC-JP", &kEucJpHeadings, true}),
    CaseName());

struct FailedOutputCase {
    const char* name;
    Stream out;
    const char* diagnostic;
    // The headings are recoded between the writes: through iconv, where the
    // locale's character set is neither UTF-8 nor Windows-1251.
    const char* locale = "C.UTF-8";
};

class FailedOutput : public testing::TestWithParam<FailedOutputCase> {};

TEST_P(FailedOutput, IsReportedWithItsCause)
{
    const FailedOutputCase& c = GetParam();
    if (c.out == Stream::kDevFull && !DiskFullDeviceExists()) {
        GTEST_SKIP() << "no /dev/full on this system";
    }
    if (const auto why = WhyNotIn(c.locale, Converts::kHeadings)) {
        GTEST_SKIP() << *why;
    }
    const Exit run = RunListsort({std::string("LC_ALL=") + c.locale}, Stream::kDevNull, c.out);
    EXPECT_TRUE(ExitedWith(run.status, 1));
    EXPECT_EQ(run.err, c.diagnostic);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FailedOutput,
    testing::Values(
        FailedOutputCase{"DiskFull", Stream::kDevFull,
                         "listsort: write error: No space left on device\n"},
        FailedOutputCase{"Closed", Stream::kClosed, "listsort: write error: Bad file descriptor\n"},
        // The converter fails on each Cyrillic letter: the cause
        // reported is still the write's.
        FailedOutputCase{"DiskFullThroughIconv", Stream::kDevFull,
                         "listsort: write error: No space left on device\n", "en_US.ISO-8859-1"}),
    CaseName());

struct InputCase {
    const char* name;
    Stream in;
};

class InputWithoutKeyboard : public testing::TestWithParam<InputCase> {};

TEST_P(InputWithoutKeyboard, EndsTheWaitAtOnce)
{
    const Exit run = RunListsort({"LC_ALL=C.UTF-8"}, GetParam().in, Stream::kPipe, 5s);
    EXPECT_TRUE(ExitedWith(run.status, 0));
    EXPECT_EQ(run.out, ExpectedOutput(kUtf8Headings));
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputWithoutKeyboard,
                         testing::Values(InputCase{"DevNull", Stream::kDevNull},
                                         InputCase{"Closed", Stream::kClosed},
                                         InputCase{"EndedPipe", Stream::kPipe}),
                         CaseName());

struct PipeCase {
    const char* name;
    bool non_blocking;
};

class InputFromAPipe : public testing::TestWithParam<PipeCase> {};

TEST_P(InputFromAPipe, WaitsForOneByte)
{
    PipedChild child({"LC_ALL=C.UTF-8"}, Stream::kPipe, GetParam().non_blocking);
    const std::string expected = ExpectedOutput(kUtf8Headings);
    // All of the output arrives before the wait, the second listing included.
    EXPECT_EQ(child.ReadOutput(expected.size(), 5s), expected);
    EXPECT_FALSE(child.WaitForExit(300ms)) << "ended with no byte on its input";

    child.WriteInput("y");
    const std::optional<int> status = child.WaitForExit(5s);
    ASSERT_TRUE(status) << "still waits after a byte arrived";
    EXPECT_TRUE(ExitedWith(*status, 0));
    EXPECT_EQ(child.ReadOutput(expected.size() + 1, 100ms), expected);
}

// A parent may leave the pipe non-blocking: that is no end of input.
INSTANTIATE_TEST_SUITE_P(Pipes, InputFromAPipe,
                         testing::Values(PipeCase{"Blocking", false},
                                         PipeCase{"NonBlocking", true}),
                         CaseName());

}  // namespace
