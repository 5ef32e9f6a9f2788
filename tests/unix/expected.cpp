#include "expected.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// The first ten values of rand() in a process that never seeds it. The C
// standard makes that the sequence of srand(1).
std::vector<int> FirstTenRand()
{
    std::srand(1);
    std::vector<int> values;
    for (int i = 0; i < 10; ++i) {
        values.push_back(std::rand());
    }
    return values;
}

std::string Listing(const std::vector<int>& values)
{
    std::string listing;
    for (const int value : values) {
        listing += std::to_string(value) + " ";
    }
    return listing;
}

}  // namespace

const std::string kFirstHeading1251 =
    "\xC8\xF1\xF5\xEE\xE4\xED\xEE\xE5 \xF1\xEE\xE4\xE5\xF0\xE6\xE8\xEC\xEE\xE5 "
    "\xF1\xEF\xE8\xF1\xEA\xE0:\n";
const std::string kSecondHeading1251 =
    "\xCE\xF2\xF1\xEE\xF0\xF2\xE8\xF0\xEE\xE2\xE0\xED\xED\xEE\xE5 "
    "\xF1\xEE\xE4\xE5\xF0\xE6\xE8\xEC\xEE\xE5 \xF1\xEF\xE8\xF1\xEA\xE0:\n";

const Headings kUtf8Headings = {
    u8"Исходное содержимое списка:\n",
    u8"Отсортированное содержимое списка:\n",
};

const Headings kCp866Headings = {
    "\x88\xE1\xE5\xAE\xA4\xAD\xAE\xA5 \xE1\xAE\xA4\xA5\xE0\xA6\xA8\xAC\xAE\xA5 "
    "\xE1\xAF\xA8\xE1\xAA\xA0:\n",
    "\x8E\xE2\xE1\xAE\xE0\xE2\xA8\xE0\xAE\xA2\xA0\xAD\xAD\xAE\xA5 "
    "\xE1\xAE\xA4\xA5\xE0\xA6\xA8\xAC\xAE\xA5 \xE1\xAF\xA8\xE1\xAA\xA0:\n",
};

const Headings kKoi8rHeadings = {
    "\xE9\xD3\xC8\xCF\xC4\xCE\xCF\xC5 \xD3\xCF\xC4\xC5\xD2\xD6\xC9\xCD\xCF\xC5 "
    "\xD3\xD0\xC9\xD3\xCB\xC1:\n",
    "\xEF\xD4\xD3\xCF\xD2\xD4\xC9\xD2\xCF\xD7\xC1\xCE\xCE\xCF\xC5 "
    "\xD3\xCF\xC4\xC5\xD2\xD6\xC9\xCD\xCF\xC5 \xD3\xD0\xC9\xD3\xCB\xC1:\n",
};

std::string ExpectedOutput(const Headings& headings)
{
    std::vector<int> values = FirstTenRand();
    std::string output = headings.first + Listing(values) + "\n\n";
    std::stable_sort(values.begin(), values.end());
    return output + headings.second + Listing(values);
}
