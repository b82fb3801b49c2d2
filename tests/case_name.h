#pragma once

#include <gtest/gtest.h>

#include <string>

// Names a parameterised case after its `name` field, so a failure says which.
struct CaseName {
  template <class T>
  std::string operator()(const testing::TestParamInfo<T>& p) const {
    return p.param.name;
  }
};
