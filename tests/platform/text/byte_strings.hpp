#pragma once
// Writing test bodies byte by byte.

#include <initializer_list>
#include <string>

namespace qv::text::test {

inline std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int value : values) out.push_back(static_cast<char>(value));
  return out;
}

inline const std::string kFffd = "\xEF\xBF\xBD";

}  // namespace qv::text::test
