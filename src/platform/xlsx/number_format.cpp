#include <cstdint>
#include <string_view>

#include "platform/xlsx/xlsx_reader.hpp"

namespace qv::xlsx {
namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// [h], [hh], [mm], [ss] ...: one of h, m, s repeated, any case.
bool is_elapsed_marker(std::string_view inside) {
  if (inside.empty()) return false;
  const char unit = lower_ascii(inside.front());
  if (unit != 'h' && unit != 'm' && unit != 's') return false;
  for (char c : inside)
    if (lower_ascii(c) != unit) return false;
  return true;
}

}  // namespace

FormatClass classify_builtin_format(std::uint32_t id) {
  if (id == 46) return FormatClass::duration;
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || id == 45 || id == 47 || (id >= 50 && id <= 58))
    return FormatClass::date_time;
  return FormatClass::number;
}

FormatClass classify_format_code(std::string_view code) {
  bool date_letter = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    switch (c) {
      case '"': {
        const auto close = code.find('"', i + 1);
        if (close == std::string_view::npos) return date_letter ? FormatClass::date_time : FormatClass::number;
        i = close;
        break;
      }
      case '\\':
      case '_':
      case '*':
        ++i;  // the next character is shown literally (or only measured)
        break;
      case '[': {
        const auto close = code.find(']', i + 1);
        if (close == std::string_view::npos) return date_letter ? FormatClass::date_time : FormatClass::number;
        if (is_elapsed_marker(code.substr(i + 1, close - i - 1))) return FormatClass::duration;
        i = close;
        break;
      }
      default:
        switch (lower_ascii(c)) {
          case 'd':
          case 'm':
          case 'h':
          case 's':
          case 'y':
            date_letter = true;
            break;
          default:
            break;
        }
    }
  }
  return date_letter ? FormatClass::date_time : FormatClass::number;
}

bool parse_cell_reference(std::string_view reference, CellPosition& position) {
  const char* p = reference.data();
  const char* const end = p + reference.size();
  std::uint32_t column = 0;
  int letters = 0;
  for (; p < end; ++p) {
    const unsigned letter = (static_cast<unsigned char>(*p) | 0x20u) - 'a';  // either case
    if (letter >= 26) break;
    if (++letters > 3) return false;
    column = column * 26 + letter + 1;
  }
  if (letters == 0 || column > max_columns) return false;
  std::uint32_t row = 0;
  int digits = 0;
  for (; p < end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (digit > 9) return false;
    if (++digits > 7) return false;
    row = row * 10 + digit;
  }
  if (digits == 0 || row == 0 || row > max_rows) return false;
  position = {row - 1, column - 1};
  return true;
}

}  // namespace qv::xlsx
