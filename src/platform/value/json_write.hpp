#pragma once
// The compact JSON writer and the text forms of numbers and strings that the whole system
// shares. No blanks between tokens; object members in key order; texts escaped as JSON
// requires (quotation mark, reverse solidus, control characters) and otherwise UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/value/value.hpp"

namespace qv::json {

// The text of a finite double: shortest round-trip digits, plain notation for decimal
// exponents -5..15 (0.00001, 12.34, 5.0), exponent notation otherwise (1e-6, 1e+16, 1.5e-7).
[[nodiscard]] std::string double_text(double value);
void append_double(std::string& out, double value);  // writes null for a non-finite double

void append_string(std::string& out, std::string_view text);  // as a JSON string, quotes included
void append_value(std::string& out, const Value& value);
[[nodiscard]] std::string write(const Value& value);

// The text of a number wherever one becomes text (lookup keys, row values, cells): an integer
// in plain decimal, a double by double_text. Empty for anything that is not a number.
[[nodiscard]] std::string number_text(const Value& number);

}  // namespace qv::json
