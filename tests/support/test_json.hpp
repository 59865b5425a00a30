#pragma once
// A JSON text of a test as a value; a text that does not parse fails the test and gives null.

#include <gtest/gtest.h>

#include <string_view>

#include "platform/value/value.hpp"

namespace qv::test {

inline Value json(std::string_view text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : Value();
}

}  // namespace qv::test
