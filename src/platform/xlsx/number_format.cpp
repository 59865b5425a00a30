#include <cstdint>
#include <string_view>

#include "platform/text/ascii.hpp"
#include "platform/xlsx/xlsx_reader.hpp"

namespace qv::xlsx {
namespace {

using text::to_lower_ascii;

// [h], [hh], [mm], [ss] ...: one of h, m, s repeated, any case.
bool is_elapsed_marker(std::string_view inside) {
  if (inside.empty()) return false;
  const char unit = to_lower_ascii(inside.front());
  if (unit != 'h' && unit != 'm' && unit != 's') return false;
  for (char c : inside)
    if (to_lower_ascii(c) != unit) return false;
  return true;
}

// The parts a format code shows, gathered as it is read. An m or mm right after an hour is
// minutes; any other waits for the next part to say whether it is minutes (an s follows) or
// a month (anything else, or nothing).
class FormatParts {
 public:
  void date_part() { settle(Part::date); }
  void hour_part() { settle(Part::hour); }
  void second_part() { settle(Part::second); }
  void marker() { settle(Part::marker); }
  void month_or_minute() {
    const Part before = previous_;
    settle(Part::month_or_minute);
    if (before == Part::hour) {
      time_ = true;
      previous_ = Part::minute;
    }
  }
  // A letter that is no part of a date or time: the next part is not adjacent to the last.
  void other_letter() { settle(Part::none); }
  // ";" ends a section; the next one starts afresh.
  void end_section() { settle(Part::none); }

  [[nodiscard]] FormatClass result() {
    end_section();
    if (date_ && time_) return FormatClass::date_time;
    if (date_) return FormatClass::date;
    if (time_) return FormatClass::time;
    return FormatClass::number;
  }

 private:
  enum class Part : std::uint8_t { none, date, hour, minute, second, marker, month_or_minute };

  void settle(Part next) {
    if (previous_ == Part::month_or_minute) {
      if (next == Part::second) time_ = true;
      else date_ = true;
    }
    switch (next) {
      case Part::date: date_ = true; break;
      case Part::hour:
      case Part::second:
      case Part::marker: time_ = true; break;
      default: break;
    }
    previous_ = next;
  }

  Part previous_ = Part::none;
  bool date_ = false;
  bool time_ = false;
};

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (to_lower_ascii(text[i]) != prefix[i]) return false;
  return true;
}

}  // namespace

FormatClass classify_builtin_format(std::uint32_t id) {
  switch (id) {
    case 14:
    case 15:
    case 16:
    case 17:
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
    case 36:
    case 50:
    case 51:
    case 54:
    case 57:
    case 58: return FormatClass::date;
    case 18:
    case 19:
    case 20:
    case 21:
    case 32:
    case 33:
    case 34:
    case 35:
    case 45:
    case 47:
    case 52:
    case 53:
    case 55:
    case 56: return FormatClass::time;
    case 22: return FormatClass::date_time;
    case 46: return FormatClass::duration;
    default: return FormatClass::number;
  }
}

FormatClass classify_format_code(std::string_view code) {
  FormatParts parts;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    switch (c) {
      case '"': {
        const auto close = code.find('"', i + 1);
        if (close == std::string_view::npos) return parts.result();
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
        if (close == std::string_view::npos) return parts.result();
        if (is_elapsed_marker(code.substr(i + 1, close - i - 1))) return FormatClass::duration;
        i = close;
        break;
      }
      case ';': parts.end_section(); break;
      default: {
        const char letter = to_lower_ascii(c);
        if (letter < 'a' || letter > 'z') break;
        const std::string_view rest = code.substr(i);
        if (starts_with_ascii_nocase(rest, "am/pm") || starts_with_ascii_nocase(rest, "a/p")) {
          parts.marker();
          i += rest[1] == '/' ? 2 : 4;
          break;
        }
        // A run of one letter is one part: "yyyy", "mm", "ss".
        std::size_t run = 1;
        while (i + run < code.size() && to_lower_ascii(code[i + run]) == letter) ++run;
        i += run - 1;
        switch (letter) {
          case 'y':
          case 'd': parts.date_part(); break;
          case 'h': parts.hour_part(); break;
          case 's': parts.second_part(); break;
          case 'm':
            if (run > 2) parts.date_part();
            else parts.month_or_minute();
            break;
          default: parts.other_letter(); break;
        }
      }
    }
  }
  return parts.result();
}

}  // namespace qv::xlsx
