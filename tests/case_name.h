#pragma once

#include <ostream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

// Names each instance of a parameterised test after its case's `name`.
struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& param) const
    {
        return param.param.name;
    }
};

namespace case_name {

// Failure messages name a case by its `name`: its raw bytes would say
// nothing. GoogleTest prints a value through its operator<<, which each test
// file brings into the namespace of its cases (`using case_name::operator<<;`).
template <class Case, class = decltype(std::declval<const Case&>().name)>
std::ostream& operator<<(std::ostream& os, const Case& c)
{
    return os << c.name;
}

}  // namespace case_name
