/*
 * Lowercases A to Z in a string, in place or into a copy; other bytes are kept.
 */
#include "platform/text/ascii.hpp"

namespace qv::text {

void lower_ascii_in_place(std::string& text) noexcept {
  for (char& c : text) c = to_lower_ascii(c);
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  lower_ascii_in_place(out);
  return out;
}

}  // namespace qv::text
