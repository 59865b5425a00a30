#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/xlsx/xlsx_reader.hpp"

namespace qv::xlsx {
namespace {

using namespace std::chrono;

constexpr std::int64_t seconds_per_day = 86'400;
// The fictitious 29 February 1900 of the 1900 system.
constexpr std::int64_t leap_day_1900 = 60;
// Wider than the days from the year 1 to the year 9999 in either system; a day outside it
// is refused before it is turned into an integer.
constexpr double day_limit = 4'000'000;

}  // namespace

std::optional<std::string> serial_date_text(double serial, bool date1904, bool with_time) {
  if (!std::isfinite(serial)) return std::nullopt;
  const double whole = std::floor(serial);
  if (std::fabs(whole) > day_limit) return std::nullopt;
  // serial - whole is exact: it keeps the fraction bits the serial already has.
  auto second = static_cast<std::int64_t>(std::round((serial - whole) * seconds_per_day));
  auto day = static_cast<std::int64_t>(whole);
  if (second == seconds_per_day) {
    ++day;
    second = 0;
  }

  sys_days base;
  if (date1904) {
    base = sys_days{1904y / January / 1};
  } else if (day == leap_day_1900) {
    return std::nullopt;
  } else {
    // Before the fictitious day the serials run one day later than after it.
    base = day < leap_day_1900 ? sys_days{1899y / December / 31} : sys_days{1899y / December / 30};
  }
  const year_month_day date{base + days{day}};
  const int year = static_cast<int>(date.year());
  if (year < 1 || year > 9999) return std::nullopt;

  char text[32];
  const unsigned month = static_cast<unsigned>(date.month());
  const unsigned day_of_month = static_cast<unsigned>(date.day());
  int length = 0;
  if (with_time) {
    const auto hour = static_cast<int>(second / 3600);
    const auto minute = static_cast<int>(second / 60 % 60);
    length = std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", year, month, day_of_month, hour, minute,
                           static_cast<int>(second % 60));
  } else {
    length = std::snprintf(text, sizeof text, "%04d-%02u-%02u", year, month, day_of_month);
  }
  return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace qv::xlsx
