#include "platform/text/multi_byte_decoders.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

#include "encoding_indexes.hpp"
#include "platform/text/utf8.hpp"

namespace qv::text::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool in(unsigned byte, unsigned low, unsigned high) { return byte >= low && byte <= high; }

// The code point of a pointer in a two-byte index, or 0 when the index has none there.
template <typename CodePoint>
char32_t index_code_point(std::span<const CodePoint> index, std::size_t pointer) {
  return pointer < index.size() ? static_cast<char32_t>(index[pointer]) : 0;
}

// Collects the decoders' output; a run of ASCII bytes is copied as one piece.
class Output {
 public:
  explicit Output(std::size_t size_hint) { text_.reserve(size_hint + size_hint / 2); }
  void code_point(char32_t cp) { append_utf8(text_, cp); }
  void error() { text_.append(kReplacement); }
  std::string take() { return std::move(text_); }

  // Copies the run of ASCII bytes that starts at i; returns where it ends.
  std::size_t ascii_run(std::string_view bytes, std::size_t i) {
    const std::size_t start = i;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    text_.append(bytes.substr(start, i - start));
    return i;
  }

  // The end of a lead and trail byte pair: its code point, or an error after which an ASCII
  // trail byte is read again. Returns the bytes of input consumed (the trail or none).
  std::size_t pair(char32_t cp, unsigned trail) {
    if (cp != 0) {
      code_point(cp);
      return 1;
    }
    error();
    return trail < 0x80 ? 0 : 1;
  }

 private:
  std::string text_;
};

// The decoders whose characters are an ASCII byte, a lone byte or a lead and a trail byte:
// `is_lead` tells a lead, `single` maps any other non-ASCII byte (0 for an error), and
// `pair` appends a pair's characters, false when it has none.
template <typename IsLead, typename Single, typename Pair>
std::string decode_pairs(std::string_view bytes, IsLead is_lead, Single single, Pair pair) {
  Output out(bytes.size());
  unsigned lead = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (lead != 0) {
      const unsigned l = std::exchange(lead, 0);
      i += pair(out, l, byte) ? 1 : out.pair(0, byte);
    } else if (byte < 0x80) {
      i = out.ascii_run(bytes, i);
    } else {
      ++i;
      if (is_lead(byte)) {
        lead = byte;
      } else if (const char32_t cp = single(byte)) {
        out.code_point(cp);
      } else {
        out.error();
      }
    }
  }
  if (lead != 0) out.error();
  return out.take();
}

// Four-byte sequences map by runs of consecutive pointers and code points.
char32_t gb18030_ranges_code_point(std::uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  const auto ranges = index::gb18030_ranges;
  const auto after =
      std::upper_bound(ranges.begin(), ranges.end(), pointer,
                       [](std::uint32_t p, const index::Gb18030Range& range) { return p < range.pointer; });
  if (after == ranges.begin()) return 0;
  const index::Gb18030Range& range = *std::prev(after);
  return range.code_point + (pointer - range.pointer);
}

}  // namespace

std::string decode_gb18030(std::string_view bytes) {
  Output out(bytes.size());
  unsigned first = 0, second = 0, third = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (third != 0) {
      if (!in(byte, 0x30, 0x39)) {
        // second, third and this byte are read again
        first = second = third = 0;
        out.error();
        i -= 2;
        continue;
      }
      const std::uint32_t pointer =
          (first - 0x81) * (10 * 126 * 10) + (second - 0x30) * (10 * 126) + (third - 0x81) * 10 + (byte - 0x30);
      first = second = third = 0;
      ++i;
      if (const char32_t cp = gb18030_ranges_code_point(pointer)) {
        out.code_point(cp);
      } else {
        out.error();
      }
      continue;
    }
    if (second != 0) {
      if (in(byte, 0x81, 0xFE)) {
        third = byte;
        ++i;
        continue;
      }
      // second and this byte are read again
      first = second = 0;
      out.error();
      i -= 1;
      continue;
    }
    if (first != 0) {
      if (in(byte, 0x30, 0x39)) {
        second = byte;
        ++i;
        continue;
      }
      const unsigned lead = first;
      first = 0;
      char32_t cp = 0;
      if (in(byte, 0x40, 0x7E) || in(byte, 0x80, 0xFE)) {
        const unsigned offset = byte < 0x7F ? 0x40 : 0x41;
        cp = index_code_point(index::gb18030, (lead - 0x81) * 190 + (byte - offset));
      }
      i += out.pair(cp, byte);
      continue;
    }
    if (byte < 0x80) {
      i = out.ascii_run(bytes, i);
      continue;
    }
    ++i;
    if (byte == 0x80) {
      out.code_point(0x20AC);
    } else if (in(byte, 0x81, 0xFE)) {
      first = byte;
    } else {
      out.error();
    }
  }
  if (first != 0 || second != 0 || third != 0) out.error();
  return out.take();
}

std::string decode_big5(std::string_view bytes) {
  const auto pair = [](Output& out, unsigned lead, unsigned byte) {
    if (!in(byte, 0x40, 0x7E) && !in(byte, 0xA1, 0xFE)) return false;
    const unsigned offset = byte < 0x7F ? 0x40 : 0x62;
    const std::size_t pointer = (lead - 0x81) * 157 + (byte - offset);
    // Four pointers stand for a letter with a combining mark, which no single code point is.
    char32_t letter = 0, mark = 0;
    switch (pointer) {
      case 1133: letter = 0x00CA, mark = 0x0304; break;
      case 1135: letter = 0x00CA, mark = 0x030C; break;
      case 1164: letter = 0x00EA, mark = 0x0304; break;
      case 1166: letter = 0x00EA, mark = 0x030C; break;
      default: letter = index_code_point(index::big5, pointer);
    }
    if (letter == 0) return false;
    out.code_point(letter);
    if (mark != 0) out.code_point(mark);
    return true;
  };
  return decode_pairs(
      bytes, [](unsigned byte) { return in(byte, 0x81, 0xFE); }, [](unsigned) { return char32_t{0}; }, pair);
}

std::string decode_euc_jp(std::string_view bytes) {
  Output out(bytes.size());
  unsigned lead = 0;
  bool jis0212 = false;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (lead == 0x8E && in(byte, 0xA1, 0xDF)) {
      lead = 0;
      out.code_point(0xFF61 - 0xA1 + byte);
      ++i;
      continue;
    }
    if (lead == 0x8F && in(byte, 0xA1, 0xFE)) {
      jis0212 = true;
      lead = byte;
      ++i;
      continue;
    }
    if (lead != 0) {
      const unsigned l = lead;
      lead = 0;
      char32_t cp = 0;
      if (in(l, 0xA1, 0xFE) && in(byte, 0xA1, 0xFE)) {
        const std::size_t pointer = (l - 0xA1) * 94 + (byte - 0xA1);
        cp = jis0212 ? index_code_point(index::jis0212, pointer) : index_code_point(index::jis0208, pointer);
      }
      jis0212 = false;
      i += out.pair(cp, byte);
      continue;
    }
    if (byte < 0x80) {
      i = out.ascii_run(bytes, i);
      continue;
    }
    ++i;
    if (byte == 0x8E || byte == 0x8F || in(byte, 0xA1, 0xFE)) {
      lead = byte;
    } else {
      out.error();
    }
  }
  if (lead != 0) out.error();
  return out.take();
}

std::string decode_iso_2022_jp(std::string_view bytes) {
  enum class State : std::uint8_t { ascii, roman, katakana, lead_byte, trail_byte, escape_start, escape };
  Output out(bytes.size());
  State state = State::ascii;
  State output_state = State::ascii;
  unsigned lead = 0;
  // Set by an escape sequence and cleared by any character after it: two escape sequences
  // in a row are an error, so that text cannot hide between switches of state.
  bool after_escape = false;
  std::size_t i = 0;
  for (;;) {
    while (i < bytes.size()) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      ++i;
      if (byte == 0x1B && state != State::escape_start && state != State::escape) {
        if (state == State::trail_byte) out.error();
        state = State::escape_start;
        continue;
      }
      switch (state) {
        case State::ascii:
        case State::roman:
          after_escape = false;
          if (byte > 0x7F || byte == 0x0E || byte == 0x0F) {
            out.error();
          } else if (state == State::roman && byte == 0x5C) {
            out.code_point(0x00A5);
          } else if (state == State::roman && byte == 0x7E) {
            out.code_point(0x203E);
          } else {
            out.code_point(byte);
          }
          break;
        case State::katakana:
          after_escape = false;
          if (in(byte, 0x21, 0x5F)) {
            out.code_point(0xFF61 - 0x21 + byte);
          } else {
            out.error();
          }
          break;
        case State::lead_byte:
          after_escape = false;
          if (in(byte, 0x21, 0x7E)) {
            lead = byte;
            state = State::trail_byte;
          } else {
            out.error();  // a line feed too: the two-byte state lasts until an escape
          }
          break;
        case State::trail_byte: {
          state = State::lead_byte;
          const char32_t cp =
              in(byte, 0x21, 0x7E) ? index_code_point(index::jis0208, (lead - 0x21) * 94 + (byte - 0x21)) : 0;
          if (cp != 0) {
            out.code_point(cp);
          } else {
            out.error();
          }
          break;
        }
        case State::escape_start:
          if (byte == 0x24 || byte == 0x28) {
            lead = byte;
            state = State::escape;
          } else {
            --i;  // read again in the state before the escape
            after_escape = false;
            state = output_state;
            out.error();
          }
          break;
        case State::escape: {
          const unsigned l = lead;
          lead = 0;
          std::optional<State> chosen;
          if (l == 0x28 && byte == 0x42) chosen = State::ascii;
          if (l == 0x28 && byte == 0x4A) chosen = State::roman;
          if (l == 0x28 && byte == 0x49) chosen = State::katakana;
          if (l == 0x24 && (byte == 0x40 || byte == 0x42)) chosen = State::lead_byte;
          if (chosen) {
            state = output_state = *chosen;
            if (after_escape) out.error();
            after_escape = true;
          } else {
            i -= 2;  // the escape's second byte and this one are read again
            after_escape = false;
            state = output_state;
            out.error();
          }
          break;
        }
      }
    }
    // The end of input: an unfinished character or escape is one error; the second byte of
    // an unfinished escape is read again in the state before it.
    if (state == State::escape) {
      i = bytes.size() - 1;
      after_escape = false;
      state = output_state;
      out.error();
      continue;
    }
    if (state == State::trail_byte || state == State::escape_start) out.error();
    return out.take();
  }
}

std::string decode_shift_jis(std::string_view bytes) {
  const auto single = [](unsigned byte) -> char32_t {
    if (byte == 0x80) return 0x80;
    if (in(byte, 0xA1, 0xDF)) return 0xFF61 - 0xA1 + byte;
    return 0;
  };
  const auto pair = [](Output& out, unsigned lead, unsigned byte) {
    if (!in(byte, 0x40, 0x7E) && !in(byte, 0x80, 0xFC)) return false;
    const unsigned offset = byte < 0x7F ? 0x40 : 0x41;
    const unsigned lead_offset = lead < 0xA0 ? 0x81 : 0xC1;
    const std::size_t pointer = (lead - lead_offset) * 188 + (byte - offset);
    // The user-defined area maps onto the private use area.
    const char32_t cp = (pointer >= 8836 && pointer <= 10715) ? static_cast<char32_t>(0xE000 - 8836 + pointer)
                                                              : index_code_point(index::jis0208, pointer);
    if (cp == 0) return false;
    out.code_point(cp);
    return true;
  };
  return decode_pairs(
      bytes, [](unsigned byte) { return in(byte, 0x81, 0x9F) || in(byte, 0xE0, 0xFC); }, single, pair);
}

std::string decode_euc_kr(std::string_view bytes) {
  const auto pair = [](Output& out, unsigned lead, unsigned byte) {
    const char32_t cp = in(byte, 0x41, 0xFE) ? index_code_point(index::euc_kr, (lead - 0x81) * 190 + (byte - 0x41)) : 0;
    if (cp == 0) return false;
    out.code_point(cp);
    return true;
  };
  return decode_pairs(
      bytes, [](unsigned byte) { return in(byte, 0x81, 0xFE); }, [](unsigned) { return char32_t{0}; }, pair);
}

}  // namespace qv::text::detail
