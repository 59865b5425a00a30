#pragma once
// ASCII case folding for protocol and file-format names (charset labels, header names,
// schemes, part names, number-format codes), which are compared without regard to the
// case of A to Z only: a locale or Unicode folding would equate names that differ.
// Pure functions; safe on any thread.

#include <string>
#include <string_view>

namespace qv::text {

[[nodiscard]] constexpr char to_lower_ascii(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower_ascii(a[i]) != to_lower_ascii(b[i])) return false;
  }
  return true;
}

[[nodiscard]] constexpr bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

void lower_ascii_in_place(std::string& text) noexcept;
[[nodiscard]] std::string lower_ascii(std::string_view text);

}  // namespace qv::text
