#pragma once
// A plain reading of CSV bytes, one byte at a time, with no buffer, masks or shortcuts: the
// oracle that the reader's tests and its fuzz target compare it with. It gives what a
// Reader hands out, as texts: show() of the header or "! " and its error, then one text per
// call of next() before the end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/csv/csv_reader.hpp"

namespace qv::csv::reference {

// "[a|b]" for a record.
inline std::string show(const Record& record) {
  std::string out = "[";
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (i > 0) out += '|';
    out += record[i];
  }
  return out + "]";
}

struct Reading {
  std::string header;              // show(header) or "! text"
  std::vector<std::string> items;  // show(record) or "! text", one per call of next()

  bool operator==(const Reading&) const = default;
};

// What the reader gives, read through its interface.
inline Reading read_all(Reader& reader, bool with_header = true) {
  Reading out;
  if (with_header) {
    auto header = reader.read_header();
    out.header = header ? show(*header) : "! " + header.error().message;
  }
  Record record;
  Error error;
  for (;;) {
    const Next next = reader.next(record, error);
    if (next == Next::end) break;
    out.items.push_back(next == Next::record ? show(record) : "! " + error.message);
  }
  return out;
}

// The offset of the first byte that does not start a well-formed UTF-8 sequence, found by
// decoding each code point and testing its value.
inline std::size_t valid_utf8_prefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return i;
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return i;
      code = (code << 6) | (next & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return i;
    i += length;
  }
  return i;
}

struct RawRecord {
  std::vector<std::string> fields;
  std::uint64_t byte;  // where reading it began: just after the line end of the one before
  std::uint64_t line;  // one more than the line feeds before that
};

// The records of the bytes. A quote opens quoted text only as a field's first byte; after
// the closing quote the field goes on as unquoted text, in which quotes are literal.
inline std::vector<RawRecord> split_records(std::string_view in) {
  enum { start_record, start_field, in_field, in_quoted, quote_in_quoted } state = start_record;
  std::vector<RawRecord> out;
  std::size_t i = in.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  std::uint64_t line = 1;
  RawRecord current{{}, 0, 1};
  while (i < in.size()) {
    const char c = in[i];
    const bool line_end = c == '\r' || c == '\n';
    switch (state) {
      case start_record:
        if (line_end) {
          line += c == '\n';
          ++i;
        } else {
          current.fields.emplace_back();
          state = start_field;
        }
        break;
      case start_field:
        if (c == '"') {
          ++i;
          state = in_quoted;
        } else {
          state = in_field;
        }
        break;
      case in_field:
        ++i;
        if (c == ',') {
          current.fields.emplace_back();
          state = start_field;
        } else if (line_end) {
          line += c == '\n';
          out.push_back(current);
          current = {{}, i, line};
          state = start_record;
        } else {
          current.fields.back() += c;
        }
        break;
      case in_quoted:
        ++i;
        if (c == '"') {
          state = quote_in_quoted;
        } else {
          line += c == '\n';
          current.fields.back() += c;
        }
        break;
      case quote_in_quoted:
        if (c == '"') {
          ++i;
          current.fields.back() += c;
          state = in_quoted;
        } else {
          state = in_field;  // which takes a separator or line end as such, anything else as text
        }
        break;
    }
  }
  if (state != start_record) out.push_back(current);
  return out;
}

// The error of a record whose fields are not all UTF-8, if any.
inline std::string utf8_failure(const RawRecord& record, std::uint64_t index) {
  for (std::size_t field = 0; field < record.fields.size(); ++field) {
    const std::size_t valid = valid_utf8_prefix(record.fields[field]);
    if (valid == record.fields[field].size()) continue;
    return "! CSV parse error: record " + std::to_string(index) + " (line " + std::to_string(record.line) +
           ", field: " + std::to_string(field) + ", byte: " + std::to_string(record.byte) +
           "): invalid utf-8: invalid UTF-8 in field " + std::to_string(field) + " near byte index " +
           std::to_string(valid);
  }
  return "";
}

// The whole reading of the bytes: the header, then each data record or its error (the
// field count against the header's is tested first).
inline Reading read_bytes(std::string_view in) {
  const std::vector<RawRecord> records = split_records(in);
  Reading out;
  if (records.empty()) {
    out.header = "[]";
    return out;
  }
  const std::string header_failure = utf8_failure(records[0], 0);
  out.header = header_failure.empty() ? show(records[0].fields) : header_failure;
  const std::size_t width = records[0].fields.size();
  for (std::size_t index = 1; index < records.size(); ++index) {
    const RawRecord& record = records[index];
    if (record.fields.size() != width) {
      out.items.push_back("! CSV error: record " + std::to_string(index) + " (line: " + std::to_string(record.line) +
                          ", byte: " + std::to_string(record.byte) + "): found record with " +
                          std::to_string(record.fields.size()) + " fields, but the previous record has " +
                          std::to_string(width) + " fields");
    } else if (std::string failure = utf8_failure(record, index); !failure.empty()) {
      out.items.push_back(std::move(failure));
    } else {
      out.items.push_back(show(record.fields));
    }
  }
  return out;
}

}  // namespace qv::csv::reference
