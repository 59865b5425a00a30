#include "platform/csv/csv_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/csv/byte_scan.hpp"

namespace qv::csv {
namespace {

// The reader's settings fix the read buffer at 8 KiB; tests may make it smaller.
constexpr std::size_t default_buffer_size = 8192;
constexpr char byte_order_mark[] = "\xEF\xBB\xBF";

// Where the reader began reading a record: the offset in the file (a skipped byte-order
// mark included) and the line, that is one more than the line feeds consumed before it.
struct Position {
  std::uint64_t byte = 0;
  std::uint64_t line = 1;
};

std::string os_error_text(int code) {
  char text[256];
  // The GNU strerror_r, which may answer a static text instead of filling the buffer.
  const char* description = strerror_r(code, text, sizeof text);
  return std::string(description) + " (os error " + std::to_string(code) + ")";
}

Error utf8_error(std::uint64_t record, Position at, std::size_t field, std::size_t valid_bytes) {
  const std::string field_text = std::to_string(field);
  return Error("CSV parse error: record " + std::to_string(record) + " (line " + std::to_string(at.line) + ", field: " +
               field_text + ", byte: " + std::to_string(at.byte) + "): invalid utf-8: invalid UTF-8 in field " +
               field_text + " near byte index " + std::to_string(valid_bytes));
}

Error field_count_error(std::uint64_t record, Position at, std::size_t count, std::size_t expected) {
  return Error("CSV error: record " + std::to_string(record) + " (line: " + std::to_string(at.line) +
               ", byte: " + std::to_string(at.byte) + "): found record with " + std::to_string(count) +
               " fields, but the previous record has " + std::to_string(expected) + " fields");
}

// The first field of the record that is not well-formed UTF-8, as the error for it.
std::optional<Error> check_utf8(const Record& record, std::size_t count, std::uint64_t index, Position at) {
  for (std::size_t field = 0; field < count; ++field) {
    const std::string& text = record[field];
    if (const std::size_t valid = detail::valid_utf8_prefix(text.data(), text.size()); valid != text.size()) {
      return utf8_error(index, at, field, valid);
    }
  }
  return std::nullopt;
}

// Appends text from the buffer to a field. The usual case, a short text into a field just
// emptied, copies a fixed 32 bytes (the buffer has a block of readable bytes after its
// end) and keeps the text's length of them: no branch on the length, no call to memcpy.
void append_text(std::string& field, const char* text, std::size_t length) {
  if (length > 32 || !field.empty()) {
    field.append(text, length);
    return;
  }
  field.resize_and_overwrite(32, [text, length](char* out, std::size_t) {
    std::memcpy(out, text, 32);
    return length;
  });
}

enum class Fill { data, end_of_file, failed };
enum class Outcome { record, end_of_file, failed };

// Where the record parser stands between two bytes. A quote opens a quoted field only as
// the first byte of a field; after the closing quote, anything but a separator or a line
// end is kept as part of the field, and quotes there stand for themselves.
enum class Scan : unsigned char {
  start_record,     // passing over line ends (blank lines, the LF of a CR LF)
  start_field,      // the current field is empty so far and may open with a quote
  in_field,         // unquoted text: a separator or line end closes the field
  in_quoted,        // quoted text: only a quote matters
  quote_in_quoted,  // a quote inside quoted text: doubled, or the closing one
};

// The same states for counting, where fields need not be told apart: outside quotes only
// quotes and line ends matter.
enum class Count : unsigned char { start_record, unquoted, in_quoted, quote_in_quoted };

// Counts the records that start in [first, last), going on from `scan`, which it leaves
// as it stands after the last byte. A quote outside quotes opens quoted text only as the
// first byte of a field: after a separator (the start of a record is taken on its own),
// since a separator met outside quotes is always one. The byte before `first` is
// first[-1], or `byte_before` when first is the start of the buffer `data`.
std::uint64_t count_bytewise(const char* data, const char* first, const char* last, Count& scan, char byte_before) {
  std::uint64_t count = 0;
  const char* p = first;
  while (p != last) {
    switch (scan) {
      case Count::start_record:
        while (p != last && (*p == '\n' || *p == '\r')) ++p;
        if (p == last) break;
        ++count;
        if (*p == '"') {
          ++p;
          scan = Count::in_quoted;
          break;
        }
        scan = Count::unquoted;
        [[fallthrough]];

      case Count::unquoted:
        for (;;) {
          unsigned ignored_high_bits = 0;
          const char* hit = detail::find_first_of(p, last, '"', '\n', '\r', ignored_high_bits);
          p = hit;
          if (hit == last) break;
          ++p;
          if (*hit != '"') {
            scan = Count::start_record;
            break;
          }
          if ((hit == data ? byte_before : hit[-1]) == ',') {
            scan = Count::in_quoted;
            break;
          }
        }
        break;

      case Count::in_quoted: {
        const auto* hit = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(last - p)));
        if (hit == nullptr) {
          p = last;
          break;
        }
        p = hit + 1;
        scan = Count::quote_in_quoted;
        break;
      }

      case Count::quote_in_quoted:
        if (*p == '"') {
          ++p;
          scan = Count::in_quoted;
        } else if (*p == '\n' || *p == '\r') {
          ++p;
          scan = Count::start_record;
        } else {
          scan = Count::unquoted;  // the byte is looked at again there
        }
        break;
    }
  }
  return count;
}

}  // namespace

struct Reader::State {
  // A block's worth of bytes after the buffer's end lets the counting scan load the last
  // block of a short read whole (what it finds there is masked off), and lets a field's
  // text be copied in fixed-size pieces.
  State(int descriptor, std::size_t buffer_bytes)
      : fd(descriptor), buffer_size(buffer_bytes), buffer(new char[buffer_bytes + 64]()) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { ::close(fd); }

  int fd;
  std::size_t buffer_size;  // at most default_buffer_size
  std::unique_ptr<char[]> buffer;
  std::size_t begin = 0;  // the unread bytes are buffer[begin, end)
  std::size_t end = 0;
  std::uint64_t buffer_offset = 0;  // file offset of buffer[0]
  std::uint64_t line = 1;           // one more than the line feeds consumed
  std::uint64_t next_index = 0;     // index of the next record in the file, header = 0
  bool started = false;             // the byte-order mark has been looked for
  bool at_end_of_file = false;
  bool finished = false;            // from now on the reader reports only the end
  std::optional<Error> unreported;  // an I/O failure not yet handed to the caller

  // The record parser's view of buffer[0, end), made once per fill: bit i of special[i /
  // 64] set when buffer[i] is a separator, quote or line end, of non_ascii[i / 64] when it
  // is not ASCII; and the first byte from the record being read on that is not part of
  // well-formed UTF-8 (end when there is none).
  // One word more than the largest buffer needs: the word after the last one used is clear.
  static constexpr std::size_t mask_words = default_buffer_size / 64 + 1;
  std::uint64_t special[mask_words];
  std::uint64_t non_ascii[mask_words];
  std::size_t ill_formed = 0;

  bool header_taken = false;
  Record header;
  std::size_t header_fields = 0;
  std::optional<Error> header_error;  // the header's UTF-8 error

  [[nodiscard]] Position position() const { return {buffer_offset + begin, line}; }

  Fill read_more() {
    for (;;) {
      const ssize_t got = ::read(fd, buffer.get() + end, buffer_size - end);
      if (got > 0) {
        end += static_cast<std::size_t>(got);
        return Fill::data;
      }
      if (got == 0) {
        at_end_of_file = true;
        return Fill::end_of_file;
      }
      if (errno != EINTR) {
        unreported = Error(os_error_text(errno));
        finished = true;
        return Fill::failed;
      }
    }
  }

  // Refills the buffer once it has been read to its end.
  Fill fill() {
    if (!started) return start();
    if (at_end_of_file) return Fill::end_of_file;
    buffer_offset += end;
    begin = end = 0;
    return read_more();
  }

  // The first read: a pipe may hand over fewer bytes than a byte-order mark has.
  Fill start() {
    started = true;
    while (end < 3) {
      const Fill got = read_more();
      if (got == Fill::failed) return got;
      if (got == Fill::end_of_file) break;
    }
    if (end >= 3 && std::memcmp(buffer.get(), byte_order_mark, 3) == 0) begin = 3;
    if (begin == end) return fill();
    return Fill::data;
  }

  void classify() {
    const std::size_t words = (end + 63) / 64;
    for (std::size_t word = 0; word < words; ++word) {
      const detail::ByteClasses classes = detail::classify_block(buffer.get() + 64 * word);
      special[word] = classes.special;
      non_ascii[word] = classes.non_ascii;
    }
    if (const std::size_t used = end % 64; used != 0) {
      // The bytes after a short read's end are left over from an earlier one.
      const std::uint64_t valid = (std::uint64_t{1} << used) - 1;
      special[words - 1] &= valid;
      non_ascii[words - 1] &= valid;
    }
    special[words] = non_ascii[words] = 0;
    ill_formed = detail::first_ill_formed(buffer.get(), non_ascii, begin, end);
  }

  // Tells whether [.., upto) of the record being read held a byte that is not part of
  // well-formed UTF-8, and looks for the next such byte from upto on, which is where a
  // record or the buffer ends: no multi-byte sequence spans it.
  bool ill_formed_before(std::size_t upto) {
    if (ill_formed >= upto) return false;
    ill_formed = detail::first_ill_formed(buffer.get(), non_ascii, upto, end);
    return true;
  }

  Outcome read_record(Record& fields, std::size_t& count, bool& ill_formed_bytes);
  std::uint64_t count_records();
  void take_header();
};

// Splits the next record into fields[0, count), reusing the strings already there. The
// record ends just after its first line-end byte, so the LF of a CR LF and any blank
// lines after it are passed over at the start of the next record. The bytes are walked
// through the buffer's masks, a field's end or a closing quote found in one step.
// `ill_formed_bytes` tells whether the record's bytes held anything but well-formed UTF-8:
// when they did not, neither do its fields, which are those bytes less some ASCII ones.
Outcome Reader::State::read_record(Record& fields, std::size_t& count, bool& ill_formed_bytes) {
  count = 0;
  ill_formed_bytes = false;
  std::size_t opened = 0;
  std::size_t reusable = fields.size();
  std::string* field = nullptr;
  const auto open_field = [&] {
    if (opened < reusable) {
      field = &fields[opened];
      field->clear();
    } else {
      field = &fields.emplace_back();
      ++reusable;
    }
    ++opened;
  };
  const auto finish = [&](Outcome outcome) {
    count = opened;
    return outcome;
  };

  const char* const data = buffer.get();
  Scan scan = Scan::start_record;
  for (;;) {
    if (begin == end) {
      if (ill_formed_before(end)) ill_formed_bytes = true;
      const Fill got = fill();
      if (got == Fill::failed) return Outcome::failed;
      if (got == Fill::end_of_file) return finish(scan == Scan::start_record ? Outcome::end_of_file : Outcome::record);
      classify();
    }
    std::size_t at = begin;

    switch (scan) {
      case Scan::start_record:
        while (at != end && (data[at] == '\n' || data[at] == '\r')) {
          line += data[at] == '\n';
          ++at;
        }
        if (at == end) break;
        open_field();
        scan = Scan::start_field;
        [[fallthrough]];

      case Scan::start_field:
        if (data[at] == '"') {
          ++at;
          scan = Scan::in_quoted;
          break;
        }
        scan = Scan::in_field;
        [[fallthrough]];

      case Scan::in_field:
        for (;;) {
          std::size_t hit = detail::next_set_bit(special, at, end);
          while (hit != end && data[hit] == '"') hit = detail::next_set_bit(special, hit + 1, end);  // literal here
          append_text(*field, data + at, hit - at);
          at = hit;
          if (hit == end) break;
          ++at;
          if (data[hit] != ',') {
            line += data[hit] == '\n';
            begin = at;
            if (ill_formed_before(at)) ill_formed_bytes = true;
            return finish(Outcome::record);
          }
          open_field();
          if (at == end) {
            scan = Scan::start_field;
            break;
          }
          if (data[at] == '"') {
            ++at;
            scan = Scan::in_quoted;
            break;
          }
        }
        break;

      case Scan::in_quoted: {
        // Separators and line ends are text here; the line feeds among them are counted.
        std::size_t hit = detail::next_set_bit(special, at, end);
        for (; hit != end && data[hit] != '"'; hit = detail::next_set_bit(special, hit + 1, end)) {
          line += data[hit] == '\n';
        }
        append_text(*field, data + at, hit - at);
        at = hit;
        if (hit != end) {
          ++at;
          scan = Scan::quote_in_quoted;
        }
        break;
      }

      case Scan::quote_in_quoted:
        switch (data[at]) {
          case '"':
            field->push_back('"');
            ++at;
            scan = Scan::in_quoted;
            break;
          case ',':
            ++at;
            open_field();
            scan = Scan::start_field;
            break;
          case '\n': ++line; [[fallthrough]];
          case '\r':
            begin = at + 1;
            if (ill_formed_before(begin)) ill_formed_bytes = true;
            return finish(Outcome::record);
          default: scan = Scan::in_field; break;
        }
        break;
    }
    begin = at;
  }
}

// Counts the records up to the end without building them, 64 bytes at a time. Quotes are
// taken as toggles, which is exact as long as every quote that toggles into quoted text
// stands where a field may open with one (after a separator, a line end or a closing
// quote); a block where that fails is handed to a byte-wise scan up to the end of the
// buffer. A record starts at each byte outside quotes that is no line end and follows one.
std::uint64_t Reader::State::count_records() {
  std::uint64_t count = 0;
  // Between two bytes: inside quotes; just after a line end outside quotes (a record may
  // start); just after a closing quote; a quote here would open quoted text.
  bool inside = false;
  bool after_line_end = true;
  bool after_closing_quote = false;
  bool quote_may_open = true;
  char byte_before_buffer = '\n';
  for (;;) {
    if (begin == end) {
      if (end > 0) byte_before_buffer = buffer[end - 1];
      const Fill got = fill();
      // A record cut short by a failing read is not counted; the failure counts instead.
      if (got == Fill::failed) return count + (after_line_end ? 1 : 0);
      if (got == Fill::end_of_file) return count;
    }
    const char* const data = buffer.get();
    for (std::size_t at = begin; at < end;) {
      const std::size_t length = std::min<std::size_t>(64, end - at);
      const char* const block = data + at;
      const std::uint64_t valid = length == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
      const detail::BlockMasks masks = detail::block_masks(block);
      const std::uint64_t quotes = masks.quotes & valid;
      std::uint64_t line_ends = masks.line_ends & valid;
      std::uint64_t quoted = inside ? ~std::uint64_t{0} : 0;
      if (quotes != 0) {
        quoted ^= detail::prefix_xor(quotes);
        const std::uint64_t may_open_here = quotes | line_ends | detail::comma_mask(block);
        const std::uint64_t allowed = (may_open_here << 1) | (quote_may_open ? 1 : 0);
        if ((quotes & quoted & ~allowed) != 0) {
          Count scan = Count::unquoted;
          if (inside) {
            scan = Count::in_quoted;
          } else if (after_line_end) {
            scan = Count::start_record;
          } else if (after_closing_quote) {
            scan = Count::quote_in_quoted;
          }
          count += count_bytewise(data, data + at, data + end, scan, byte_before_buffer);
          inside = scan == Count::in_quoted;
          after_line_end = scan == Count::start_record;
          after_closing_quote = scan == Count::quote_in_quoted;
          quote_may_open = scan == Count::start_record || scan == Count::quote_in_quoted ||
                           (scan == Count::unquoted && data[end - 1] == ',');
          break;
        }
        quote_may_open = ((may_open_here >> (length - 1)) & 1) != 0;
        after_closing_quote = ((quotes & ~quoted) >> (length - 1) & 1) != 0;
      } else if (!inside) {
        after_closing_quote = false;
        const char last_byte = block[length - 1];
        quote_may_open = last_byte == ',' || last_byte == '\n' || last_byte == '\r';
      }
      line_ends &= ~quoted;
      const std::uint64_t starts = ~line_ends & ((line_ends << 1) | (after_line_end ? 1 : 0)) & valid;
      if (starts != 0) count += detail::count_bits(starts);
      inside = ((quoted >> (length - 1)) & 1) != 0;
      after_line_end = ((line_ends >> (length - 1)) & 1) != 0;
      at += length;
    }
    begin = end;
  }
}

void Reader::State::take_header() {
  header_taken = true;
  const Position at = position();
  std::size_t count = 0;
  bool ill_formed_bytes = false;
  switch (read_record(header, count, ill_formed_bytes)) {
    case Outcome::failed: header.clear(); return;
    case Outcome::end_of_file:
      finished = true;
      header.clear();
      return;
    case Outcome::record: break;
  }
  header.resize(count);
  header_fields = count;
  next_index = 1;
  if (!ill_formed_bytes) return;
  if (auto error = check_utf8(header, count, 0, at)) header_error = std::move(error);
}

Reader::Reader(std::unique_ptr<State> state) : state_(std::move(state)) {}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

Result<Reader> Reader::open(const std::string& path) { return open_with_buffer(path, default_buffer_size); }

Result<Reader> Reader::open_with_buffer_for_testing(const std::string& path, std::size_t buffer_bytes) {
  // Whole 64-byte blocks, as the masks are made of, and no more than the masks can describe.
  const std::size_t blocks = std::clamp<std::size_t>(buffer_bytes / 64, 1, default_buffer_size / 64);
  return open_with_buffer(path, blocks * 64);
}

Result<Reader> Reader::open_with_buffer(const std::string& path, std::size_t buffer_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  return Reader(std::make_unique<State>(fd, buffer_bytes));
}

Result<Record> Reader::read_header() {
  if (!state_) return Record{};
  State& s = *state_;
  if (!s.header_taken) s.take_header();
  if (s.unreported) {
    Error failure = std::move(*s.unreported);
    s.unreported.reset();
    return std::unexpected(std::move(failure));
  }
  if (s.header_error) return std::unexpected(*s.header_error);
  return s.header;
}

Next Reader::next(Record& record, Error& error) {
  if (!state_) return Next::end;
  State& s = *state_;
  if (!s.header_taken) s.take_header();
  if (s.unreported) {
    error = std::move(*s.unreported);
    s.unreported.reset();
    return Next::error;
  }
  if (s.finished) return Next::end;

  const Position at = s.position();
  std::size_t count = 0;
  bool ill_formed_bytes = false;
  switch (s.read_record(record, count, ill_formed_bytes)) {
    case Outcome::failed:
      error = std::move(*s.unreported);
      s.unreported.reset();
      return Next::error;
    case Outcome::end_of_file: s.finished = true; return Next::end;
    case Outcome::record: break;
  }
  record.resize(count);
  const std::uint64_t index = s.next_index++;
  if (count != s.header_fields) {
    error = field_count_error(index, at, count, s.header_fields);
    return Next::error;
  }
  if (!ill_formed_bytes) return Next::record;
  if (auto failure = check_utf8(record, count, index, at)) {
    error = std::move(*failure);
    return Next::error;
  }
  return Next::record;
}

std::uint64_t Reader::count_remaining() {
  if (!state_) return 0;
  State& s = *state_;
  if (!s.header_taken) s.take_header();
  if (s.unreported) {
    s.unreported.reset();
    return 1;
  }
  if (s.finished) return 0;
  const std::uint64_t count = s.count_records();
  s.unreported.reset();
  s.finished = true;
  s.next_index += count;
  return count;
}

}  // namespace qv::csv
