// The documents show the headings the program writes: README.md's sample run,
// the manual page's description and the Windows README.txt, each as its own
// lines. The manual page is ASCII, its Cyrillic written as roff's escapes.
// And they state the key wait's rules in the numbers the code has.

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "case_name.h"
#include "headings.h"
#include "key_wait_rules.h"

namespace {

using case_name::operator<<;

struct DocumentCase {
    const char* name;
    const char* path;    // in the source tree
    const char* before;  // what stands before a heading on its line
    bool roff;           // Unicode characters as \[uXXXX]
};

std::string Read(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The UTF-8 of roff's \[uXXXX] escapes, here of the Basic Multilingual Plane.
// A plain scan: libstdc++'s <regex> trips GCC's -Wmaybe-uninitialized under
// the sanitizers' optimised build.
std::string ExpandUnicodeEscapes(const std::string& text)
{
    constexpr std::string_view kOpen = "\\[u";
    constexpr std::size_t kDigits = 4;
    std::string expanded;
    std::size_t rest = 0;
    for (std::size_t at = text.find(kOpen); at != std::string::npos; at = text.find(kOpen, rest)) {
        const std::size_t digits = at + kOpen.size();
        const std::string hex = text.substr(digits, kDigits);
        const bool escape = hex.size() == kDigits &&
                            hex.find_first_not_of("0123456789ABCDEF") == std::string::npos &&
                            text.compare(digits + kDigits, 1, "]") == 0;
        if (!escape) {
            expanded.append(text, rest, digits - rest);
            rest = digits;
            continue;
        }
        expanded.append(text, rest, at - rest);
        const auto code = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
        if (code < 0x80) {
            expanded += static_cast<char>(code);
        } else if (code < 0x800) {
            expanded += static_cast<char>(0xC0 | (code >> 6));
            expanded += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            expanded += static_cast<char>(0xE0 | (code >> 12));
            expanded += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            expanded += static_cast<char>(0x80 | (code & 0x3F));
        }
        rest = digits + kDigits + 1;
    }
    expanded += text.substr(rest);
    return expanded;
}

class Documents : public testing::TestWithParam<DocumentCase> {};

TEST_P(Documents, ShowTheHeadings)
{
    const DocumentCase& c = GetParam();
    const std::string read = Read(std::string(LISTSORT_SOURCE_DIR "/") + c.path);
    ASSERT_FALSE(read.empty()) << c.path << " cannot be read";
    const std::string text = c.roff ? ExpandUnicodeEscapes(read) : read;
    for (const std::string_view heading : {kUtf8Headings.first, kUtf8Headings.second}) {
        // The heading's own line end ends the line there too.
        const std::string line = "\n" + std::string(c.before) + std::string(heading);
        EXPECT_NE(text.find(line), std::string::npos)
            << c.path << " does not show the heading \"" << heading.substr(0, heading.size() - 1)
            << "\" as tests/headings.h holds it";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, Documents,
    testing::Values(DocumentCase{"Readme", "README.md", "", false},
                    DocumentCase{"ManualPage", "docs/listsort.1", ".Dq ", true},
                    DocumentCase{"WindowsReadme", "packaging/windows/README.txt", "    ", false}),
    CaseName());

// A time as the documents write it: whole seconds in s, else ms.
std::string Said(std::chrono::milliseconds time)
{
    const auto count = time.count();
    return count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
}

// A size as the documents write it: whole KiB, else bytes.
std::string Said(std::size_t bytes)
{
    return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB"
                             : std::to_string(bytes) + " bytes";
}

// The text with every run of white space, line ends too, one space: a
// phrase may be wrapped anywhere.
std::string Flowed(const std::string& text)
{
    std::string flowed;
    for (const char c : text) {
        const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (!space || (!flowed.empty() && flowed.back() != ' ')) {
            flowed += space ? ' ' : c;
        }
    }
    return flowed;
}

struct RuleCase {
    const char* name;
    const char* path;    // in the source tree
    std::string phrase;  // with the rule's number, as the document states it
};

class Rules : public testing::TestWithParam<RuleCase> {};

// A rule whose number changes in the code fails here until its documents say
// the new one.
TEST_P(Rules, AreStatedAsTheCodeHasThem)
{
    const RuleCase& c = GetParam();
    const std::string text = Flowed(Read(std::string(LISTSORT_SOURCE_DIR "/") + c.path));
    ASSERT_FALSE(text.empty()) << c.path << " cannot be read";
    EXPECT_NE(text.find(c.phrase), std::string::npos)
        << c.path << " does not say \"" << c.phrase << "\" (src/unix/key_wait_rules.h)";
}

INSTANTIATE_TEST_SUITE_P(
    Documents, Rules,
    testing::Values(
        RuleCase{"ReadmeRestOfKey", "README.md",
                 "rest of a key must come within " + Said(kRestOfKey) + " of its first byte"},
        RuleCase{"ReadmeLoneEscape", "README.md", "is the key " + Said(kRestOfKey) + " after"},
        RuleCase{"ReadmeRelease", "README.md", "if it comes within " + Said(kReleaseWithin)},
        RuleCase{"ReadmePasteGap", "README.md", "pause for up to " + Said(kPasteGap)},
        RuleCase{"ReadmeBounds", "README.md",
                 "at most " + Said(kMostBytes) + " within " + Said(kLongestWait)},
        RuleCase{"ManualPageRestOfKey", "docs/listsort.1",
                 "rest of a key must come within " + Said(kRestOfKey) + " of its first byte"},
        RuleCase{"ManualPageLoneEscape", "docs/listsort.1",
                 "is the key " + Said(kRestOfKey) + " after"},
        RuleCase{"ManualPageRepliesInABurst", "docs/listsort.1",
                 "within " + Said(kRestOfKey) + " after a reply"},
        RuleCase{"ManualPageRelease", "docs/listsort.1",
                 "if that comes within " + Said(kReleaseWithin)},
        RuleCase{"ManualPagePasteGap", "docs/listsort.1", "pause for up to " + Said(kPasteGap)},
        RuleCase{"ManualPageStringGap", "docs/listsort.1", "a string for " + Said(kStringGap)},
        RuleCase{"ManualPageBodyRightAfter", "docs/listsort.1",
                 "nothing within " + Said(kBodyRightAfter) + " after them"},
        RuleCase{"ManualPageBounds", "docs/listsort.1",
                 "at most " + Said(kMostBytes) + " within " + Said(kLongestWait)},
        RuleCase{"ManualPageLook", "docs/listsort.1",
                 "a continue is seen within " + Said(kLookEvery)},
        RuleCase{"HackingLook", "HACKING.md", "every " + Said(kLookEvery) + " (`kLookEvery`)"},
        RuleCase{"HackingContinueSeen", "HACKING.md", "is seen within " + Said(kLookEvery)},
        RuleCase{"HackingRules", "HACKING.md",
                 "rest of a key must come within " + Said(kRestOfKey) + " of its first byte"},
        RuleCase{"HackingBurstOfReports", "HACKING.md",
                 "and " + Said(kRestOfKey) + " after a burst of reports"}),
    CaseName());

}  // namespace
