#pragma once

#include <string>

#include <gtest/gtest.h>

// Names each instance of a parameterised test after its case's `name`.
struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& param) const
    {
        return param.param.name;
    }
};
