#include "expected.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kValueCount = 10;

// The first ten values of rand() in a process that never seeds it. The C
// standard makes that the sequence of srand(1).
std::vector<int> FirstTenRand()
{
    std::srand(1);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the unseeded sequence
    std::vector<int> values;
    values.reserve(kValueCount);
    for (int i = 0; i < kValueCount; ++i) {
        values.push_back(std::rand());  // NOLINT(cert-msc30-c,cert-msc50-cpp)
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

std::string ExpectedOutput(const Headings& headings)
{
    std::vector<int> values = FirstTenRand();
    std::string output = std::string(headings.first) + Listing(values) + "\n\n";
    std::stable_sort(values.begin(), values.end());
    return output + std::string(headings.second) + Listing(values);
}
