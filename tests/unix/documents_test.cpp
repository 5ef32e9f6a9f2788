// The documents show the headings the program writes: README.md's sample run,
// the manual page's description and the Windows README.txt, each as its own
// lines.

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "case_name.h"
#include "headings.h"

namespace {

using case_name::operator<<;

struct DocumentCase {
    const char* name;
    const char* path;    // in the source tree
    const char* before;  // what stands before a heading on its line
};

std::string Read(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class Documents : public testing::TestWithParam<DocumentCase> {};

TEST_P(Documents, ShowTheHeadings)
{
    const DocumentCase& c = GetParam();
    const std::string text = Read(std::string(LISTSORT_SOURCE_DIR "/") + c.path);
    ASSERT_FALSE(text.empty()) << c.path << " cannot be read";
    for (const std::string_view heading : {kUtf8Headings.first, kUtf8Headings.second}) {
        // The heading's own line end ends the line there too.
        const std::string line = "\n" + std::string(c.before) + std::string(heading);
        EXPECT_NE(text.find(line), std::string::npos)
            << c.path << " does not show the heading \"" << heading.substr(0, heading.size() - 1)
            << "\" as tests/headings.h holds it";
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, Documents,
                         testing::Values(DocumentCase{"Readme", "README.md", ""},
                                         DocumentCase{"ManualPage", "docs/listsort.1", ".Dq "},
                                         DocumentCase{"WindowsReadme",
                                                      "packaging/windows/README.txt", "    "}),
                         CaseName());

}  // namespace
