/*
 * Reads an XLSX package and lets callers stream one sheet's cells at a time. Workbook::open reads
 * these parts in order: [Content_Types].xml, the package relationships, the workbook part (sheet
 * list and date system), the workbook's relationships, then shared strings and styles. Every part
 * is fed to a PartHandler subclass through start/end/text callbacks; each handler tracks depth or
 * a small state machine and skips subtrees it does not know with a counter. What open gathers is
 * kept in Workbook::State. read_cells later drives a SheetHandler over one sheet part, which uses
 * the strings and format classes from open to turn each <c> into a Cell for the sink, so open must
 * succeed first.
 */
#include "platform/xlsx/xlsx_reader.hpp"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/ascii.hpp"
#include "platform/text/percent_decode.hpp"
#include "platform/xlsx/xml_part.hpp"

namespace qv::xlsx {
namespace {

using detail::Attribute;
using detail::find_attribute;
using detail::PartHandler;
using Attributes = std::span<const Attribute>;

// ---------------------------------------------------------------------------------------
// Text helpers

bool ends_with(std::string_view text, std::string_view tail) {
  // The size test comes first so the subtraction cannot wrap when `tail` is longer than `text`.
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Gives nullopt for a missing attribute, so callers can tell it apart from one whose value is
// empty.
std::optional<std::string_view> attribute(Attributes attributes, std::string_view local) {
  if (const Attribute* a = find_attribute(attributes, local)) return a->value;
  return std::nullopt;
}

// A decimal number beyond a double's range (an infinity), or so small that from_chars gives
// up on it although it may still be a subnormal double: strtod in the "C" locale decides,
// whatever locale the process runs in.
double beyond_double(std::string_view text) {
  // The "C" numeric locale is made on the first call and kept for the life of the process;
  // strtod_l with it reads "." as the decimal point whatever setlocale chose. Example: "1e999"
  // gives infinity.
  static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  // strtod_l needs a NUL-terminated string and a string_view need not end in one, so the text is
  // copied.
  const std::string terminated(text);
  return strtod_l(terminated.c_str(), nullptr, c_locale);
}

// A number as the sheet stores it: the whole text must be one decimal (or inf/nan) number,
// an optional leading "+" allowed. Magnitudes beyond a double become infinities or zero.
bool parse_number(std::string_view text, double& out) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars accepts no leading "+", so it is stepped over here; a sign right after it ("++1",
  // "+-1") is refused, since from_chars would read "+-1" as -1.
  if (begin != end && *begin == '+') {
    ++begin;
    if (begin != end && (*begin == '+' || *begin == '-')) return false;
  }
  // An empty text, or "+" alone, is no number.
  if (begin == end) return false;
  // The stop test refuses trailing characters, so "12abc" and "1 " both fail.
  const auto [stop, error] = std::from_chars(begin, end, out);
  if (stop != end) return false;
  // On out-of-range, from_chars leaves `out` as it was but `stop` still ends the matched pattern;
  // strtod then supplies the value, e.g. "-1e999" gives minus infinity.
  if (error == std::errc::result_out_of_range) {
    out = beyond_double(std::string_view(begin, static_cast<std::size_t>(end - begin)));
    return true;
  }
  return error == std::errc{};
}

template <class Unsigned>
bool parse_unsigned(std::string_view text, Unsigned& out) {
  // from_chars for an unsigned type accepts no sign, and the stop test refuses trailing text; a
  // value too big for Unsigned fails with result_out_of_range.
  if (text.empty()) return false;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc{} && stop == text.data() + text.size();
}

// ---------------------------------------------------------------------------------------
// Part names

std::string part_directory(std::string_view part) {
  // Keeps the trailing "/", so a relative target can be appended directly: "xl/workbook.xml" gives
  // "xl/"; a part at the root gives "".
  const auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// A part's relationships lie in "_rels" beside it: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels".
std::string relationships_part_of(std::string_view part) {
  const auto slash = part.rfind('/');
  const std::string_view dir = slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
  const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return std::string(dir) + "_rels/" + std::string(file) + ".rels";
}

// The part a relationship target names, from the directory of its source part; "." and ".."
// segments are resolved and a leading "/" means the package root.
std::string resolve_target(std::string_view source_directory, std::string_view target) {
  // Part names here carry no leading "/", so an absolute target drops it; a relative target is
  // joined onto the source directory.
  std::string joined = target.starts_with('/') ? std::string(target.substr(1))
                                               : std::string(source_directory) + std::string(target);
  std::vector<std::string_view> segments;
  std::string_view rest(joined);
  // Empty segments (from "//" or a trailing "/") and "." are dropped; ".." removes the last kept
  // segment and is ignored at the root. Example: "xl/" with "../../x" gives "x"; "xl/" with
  // "worksheets/../s.xml" gives "xl/s.xml".
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  // The segments are views into `joined`, which lives until the return.
  std::string out;
  for (const auto& segment : segments) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}


// ---------------------------------------------------------------------------------------
// [Content_Types].xml

struct ContentTypes {
  std::map<std::string, std::string> by_extension;  // lower-case extension
  std::map<std::string, std::string> by_part;       // lower-case part name without "/"

  // An Override for the exact part wins, else the Default for the text after the last ".", else an
  // empty string; both maps are keyed lower-case, so "xl/Sheet1.XML" finds a Default for "xml".
  [[nodiscard]] std::string of(const std::string& part) const {
    const std::string key = text::lower_ascii(part);
    if (const auto it = by_part.find(key); it != by_part.end()) return it->second;
    const auto dot = key.rfind('.');
    if (dot != std::string::npos)
      if (const auto it = by_extension.find(key.substr(dot + 1)); it != by_extension.end()) return it->second;
    return {};
  }
};

// Only children of the root <Types> (depth 2) are read, and only those with a ContentType; a later
// entry for the same key replaces an earlier one.
struct ContentTypesHandler final : PartHandler {
  ContentTypes types;
  int depth = 0;

  void start(std::string_view, std::string_view local, Attributes attributes) override {
    ++depth;
    if (depth != 2) return;
    const auto type = attribute(attributes, "ContentType");
    if (!type) return;
    if (local == "Default") {
      if (const auto extension = attribute(attributes, "Extension"))
        types.by_extension[text::lower_ascii(*extension)] = std::string(*type);
    } else if (local == "Override") {
      if (auto part = attribute(attributes, "PartName")) {
        // PartName values start with "/" while parts are named here without one.
        if (part->starts_with('/')) part->remove_prefix(1);
        types.by_part[text::lower_ascii(*part)] = std::string(*type);
      }
    }
  }
  // Every element, read or not, must be counted out as it was counted in, or the depth test in
  // start would drift.
  void end() override { --depth; }
  void text(std::string_view) override {}
};

// ---------------------------------------------------------------------------------------
// Relationship parts

struct Relationship {
  std::string id;
  std::string type;
  std::string target;
  bool external = false;
};

// Collects each <Relationship> under the root in document order; missing attributes stay empty,
// and any TargetMode but exactly "External" counts as internal.
struct RelationshipsHandler final : PartHandler {
  std::vector<Relationship> relationships;
  int depth = 0;

  void start(std::string_view, std::string_view local, Attributes attributes) override {
    ++depth;
    if (depth != 2 || local != "Relationship") return;
    Relationship r;
    if (const auto v = attribute(attributes, "Id")) r.id = *v;
    if (const auto v = attribute(attributes, "Type")) r.type = *v;
    if (const auto v = attribute(attributes, "Target")) r.target = *v;
    if (const auto v = attribute(attributes, "TargetMode")) r.external = *v == "External";
    relationships.push_back(std::move(r));
  }
  void end() override { --depth; }
  void text(std::string_view) override {}
};

// An absent part is an error naming it when `required`, else an empty list; parse errors are
// passed on unchanged.
Result<std::vector<Relationship>> read_relationships(zip_t* archive, const std::string& part, bool required) {
  zip_uint64_t index = 0;
  if (!detail::locate_part(archive, part, index)) {
    if (required) return fail("the package has no part " + part);
    return std::vector<Relationship>{};
  }
  RelationshipsHandler handler;
  if (auto parsed = detail::parse_part(archive, part, handler); !parsed) return std::unexpected(parsed.error());
  return std::move(handler.relationships);
}

// Matching the tail lets type URIs that differ only in their prefix match alike; external
// relationships are passed over since they name nothing inside the package. The pointer is valid
// while the vector lives.
const Relationship* find_by_type(const std::vector<Relationship>& relationships, std::string_view type_tail) {
  for (const auto& r : relationships)
    if (!r.external && ends_with(r.type, type_tail)) return &r;
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// xl/workbook.xml: the sheet list and the date system

struct SheetListing {
  std::string name;
  std::string relationship_id;
};

// in_sheets marks being inside <sheets>, so <sheet> is taken only at depth 3 there.
struct WorkbookHandler final : PartHandler {
  std::vector<SheetListing> sheets;
  bool date1904 = false;
  int depth = 0;
  bool in_sheets = false;

  void start(std::string_view, std::string_view local, Attributes attributes) override {
    ++depth;
    if (depth == 2 && local == "sheets") {
      in_sheets = true;
    } else if (depth == 2 && local == "workbookPr") {
      const auto flag = attribute(attributes, "date1904");
      // Only "1" or "true" selects the 1904 system; any other value, or no attribute, means 1900.
      // A later <workbookPr> replaces the flag.
      date1904 = flag && (*flag == "1" || *flag == "true");
    } else if (depth == 3 && in_sheets && local == "sheet") {
      SheetListing sheet;
      // The name has no namespace; r:id is matched by the tail of its namespace, like relationship
      // types. A missing one stays empty.
      for (const auto& a : attributes) {
        if (a.ns.empty() && a.local == "name") sheet.name = a.value;
        else if (ends_with(a.ns, "/relationships") && a.local == "id") sheet.relationship_id = a.value;
      }
      sheets.push_back(std::move(sheet));
    }
  }
  void end() override {
    // Closing any child of the root ends the sheet list.
    if (depth == 2) in_sheets = false;
    --depth;
  }
  void text(std::string_view) override {}
};

// ---------------------------------------------------------------------------------------
// Shared strings. A workbook can hold millions, so a std::string each would cost several
// times their text. Texts lie end to end in blocks of bytes and each string is one packed
// end position (block, offset); a string never spans blocks, so one starting a block starts
// at offset 0. Blocks and the index grow in fixed steps, never by copying what is stored,
// so memory stays near the size of the texts while they are read.

class SharedStrings {
 public:
  [[nodiscard]] std::size_t size() const { return count_; }

  // Requires i < size(). The string starts where string i-1 ended if that one ended in the same
  // block, else at offset 0 of its block. Example: string 0 ends at (block 0, 5) and string 1 at
  // (0, 9), so string 1 is bytes 5 to 9, length 4; if string 2 ends at (1, 7), it starts at (1, 0)
  // and has length 7.
  [[nodiscard]] std::string_view at(std::size_t i) const {
    const std::uint64_t end = end_of(i);
    const std::uint64_t block = end >> offset_bits;
    std::uint64_t begin = block << offset_bits;
    if (i > 0 && (end_of(i - 1) >> offset_bits) == block) begin = end_of(i - 1);
    const Block& b = blocks_[block];
    // Both positions carry the same block bits, so their difference is the length; the mask keeps
    // the offset.
    return {b.bytes.get() + (begin & offset_mask), static_cast<std::size_t>((end - begin))};
  }

  void append(std::string_view text) {
    // A string may arrive in several text calls; when this piece does not fit, the partial string
    // and the piece go to a fresh block together, so each string stays in one block.
    if (blocks_.empty() || blocks_.back().used + text.size() > blocks_.back().capacity) move_to_new_block(text.size());
    Block& b = blocks_.back();
    std::memcpy(b.bytes.get() + b.used, text.data(), text.size());
    b.used += text.size();
  }

  void close_string() {
    // Gives an empty first string a block to point into.
    if (blocks_.empty()) move_to_new_block(0);
    // Index pieces are added index_step entries at a time; an empty string still gets an entry,
    // equal to the previous end, so its length is 0 and later indices stay aligned.
    if (count_ % index_step == 0) index_.push_back(std::make_unique<std::uint64_t[]>(index_step));
    index_.back()[count_ % index_step] = ((blocks_.size() - 1) << offset_bits) | blocks_.back().used;
    current_start_ = blocks_.back().used;
    ++count_;
  }

 private:
  // The low 40 bits hold the offset in a block and the upper 24 the block number.
  static constexpr unsigned offset_bits = 40;
  static constexpr std::uint64_t offset_mask = (std::uint64_t{1} << offset_bits) - 1;
  static constexpr std::size_t block_size = 1 << 20;
  // Each index piece holds 65,536 entries of 8 bytes.
  static constexpr std::size_t index_step = 1 << 16;

  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };

  [[nodiscard]] std::uint64_t end_of(std::size_t i) const { return index_[i / index_step][i % index_step]; }

  // Carries the string begun so far into a block with room for `more` bytes after it; a
  // string longer than a block gets a block of its own, grown by doubling.
  void move_to_new_block(std::size_t more) {
    const std::size_t partial = blocks_.empty() ? 0 : blocks_.back().used - current_start_;
    Block fresh;
    // Example: last block used 1,048,500 bytes with the string begun at 1,048,000 (partial 500)
    // and 200 more arriving: 1,048,700 exceeds 1,048,576, so a fresh 1 MiB block gets the 500
    // bytes at offset 0. A string outgrowing a block gets twice its size each move, so copying
    // stays proportional to its length.
    fresh.capacity = std::max(block_size, 2 * (partial + more));
    fresh.bytes = std::make_unique_for_overwrite<char[]>(fresh.capacity);
    if (partial != 0) std::memcpy(fresh.bytes.get(), blocks_.back().bytes.get() + current_start_, partial);
    fresh.used = partial;
    if (!blocks_.empty()) {
      // The old block now ends at its last complete string; the moved bytes there are no longer
      // counted.
      blocks_.back().used = current_start_;
      if (current_start_ == 0) blocks_.pop_back();  // it held nothing but this string
    }
    blocks_.push_back(std::move(fresh));
    current_start_ = 0;
  }

  // Blocks own their bytes through unique_ptr, so growing the vector moves only the pointers,
  // never stored text.
  std::vector<Block> blocks_;
  std::vector<std::unique_ptr<std::uint64_t[]>> index_;  // packed end positions, index_step a piece
  std::size_t count_ = 0;
  std::size_t current_start_ = 0;  // in the last block, of the string being read
};

// <sst><si> holds either one <t> or rich-text runs <r><t/></r>, whose texts join; phonetic
// runs (<rPh>) are readings shown above the text, not part of it.
struct SharedStringsHandler final : PartHandler {
  // The states follow the nesting sst > si > (t | r > t); any other element, such as rPh, rPr or
  // phoneticPr, starts a skipped subtree.
  enum class State : std::uint8_t { document, table, item, item_text, run, run_text };
  SharedStrings* strings = nullptr;
  State state = State::document;
  std::uint64_t skip = 0;

  void start(std::string_view, std::string_view local, Attributes) override {
    if (skip != 0) {
      ++skip;
      return;
    }
    switch (state) {
      // The root is accepted whatever its name.
      case State::document: state = State::table; return;
      case State::table:
        if (local == "si") {
          state = State::item;
          return;
        }
        break;
      case State::item:
        if (local == "t") {
          state = State::item_text;
          return;
        }
        if (local == "r") {
          state = State::run;
          return;
        }
        break;
      case State::run:
        if (local == "t") {
          state = State::run_text;
          return;
        }
        break;
      default: break;
    }
    // skip counts the open elements of an unrecognized subtree and end lowers it, so state resumes
    // when the subtree closes. Example: <rPh><t>x</t></rPh> takes skip 1, 2, 1, 0, and "x" is
    // ignored.
    skip = 1;
  }
  void end() override {
    if (skip != 0) {
      --skip;
      return;
    }
    switch (state) {
      case State::item_text: state = State::item; break;
      case State::run_text: state = State::run; break;
      case State::run: state = State::item; break;
      case State::item:
        // Only the close of <si> ends a string, so several runs give one joined string and an
        // empty <si> still adds an entry, keeping indices in step with the table.
        strings->close_string();
        state = State::table;
        break;
      default: state = State::document; break;
    }
  }
  void text(std::string_view text) override {
    if (skip == 0 && (state == State::item_text || state == State::run_text)) strings->append(text);
  }
};

// ---------------------------------------------------------------------------------------
// xl/styles.xml: the number format of each cell format (cellXfs), as a format class per index.

struct StylesHandler final : PartHandler {
  // custom_formats is keyed by numFmtId; cell_format_ids follows cellXfs order, so its index is a
  // cell's style index s.
  std::map<std::uint32_t, FormatClass> custom_formats;
  std::vector<std::uint32_t> cell_format_ids;
  int depth = 0;
  enum class Section : std::uint8_t { other, formats, cell_formats } section = Section::other;

  void start(std::string_view, std::string_view local, Attributes attributes) override {
    ++depth;
    if (depth == 2) {
      // Only <numFmts> and <cellXfs> matter; every other child of the root, such as cellStyleXfs,
      // is other.
      section = local == "numFmts" ? Section::formats : local == "cellXfs" ? Section::cell_formats : Section::other;
      return;
    }
    if (depth != 3) return;
    std::uint32_t id = 0;
    const auto id_text = attribute(attributes, "numFmtId");
    const bool has_id = id_text && parse_unsigned(*id_text, id);
    if (section == Section::formats && local == "numFmt") {
      const auto code = attribute(attributes, "formatCode");
      // A <numFmt> lacking an id or a code is ignored.
      if (has_id && code) custom_formats[id] = classify_format_code(*code);
    } else if (section == Section::cell_formats && local == "xf") {
      // An xf without a readable numFmtId keeps its place with id 0, so later xfs keep their
      // indices.
      cell_format_ids.push_back(has_id ? id : 0);
    }
  }
  void end() override {
    if (depth == 2) section = Section::other;
    --depth;
  }
  void text(std::string_view) override {}
};

// ---------------------------------------------------------------------------------------
// A sheet part, streamed. Only <sheetData>/<row>/<c> and the value inside each cell are
// looked at; every other subtree is skipped by counting its depth, so nesting costs no
// memory in here and no handler recurses.

constexpr std::string_view main_namespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view strict_namespace = "http://purl.oclc.org/ooxml/spreadsheetml/main";


// `none` is a cell without a t attribute; `unknown` is a t value not listed below.
enum class CellType : std::uint8_t { none, number, shared, formula_text, inline_text, boolean, error, date, unknown };

// t values match exactly, case included.
CellType cell_type_of(std::string_view t) {
  if (t == "s") return CellType::shared;
  if (t == "n") return CellType::number;
  if (t == "str") return CellType::formula_text;
  if (t == "inlineStr") return CellType::inline_text;
  if (t == "b") return CellType::boolean;
  if (t == "e") return CellType::error;
  if (t == "d") return CellType::date;
  return CellType::unknown;
}

struct SheetHandler final : PartHandler {
  enum class State : std::uint8_t {
    document, root, sheet_data, row, cell, value, inline_string, inline_text, inline_run, inline_run_text
  };

  // Set by read_cells before streaming and not owned here.
  const SharedStrings* strings = nullptr;
  const std::vector<FormatClass>* cell_formats = nullptr;
  const CellSink* sink = nullptr;

  State state = State::document;
  std::uint64_t skip = 0;

  // Starting at -1 makes a first <row> without r row 0.
  std::int64_t row_index = -1;    // the current <row>
  std::uint32_t last_row = 0;     // of the previous <c>, for cells without a reference
  std::int64_t last_column = -1;  // -1 before the first cell of a row
  CellPosition position{};
  CellType type = CellType::none;
  std::uint32_t style = 0;
  bool has_value = false;
  bool has_inline = false;
  std::string value;
  std::string inline_value;
  Cell cell;
  const char* sheet_namespace = nullptr;  // the address of the namespace last found to be ours

  // Elements of the sheet's own vocabulary (or of no namespace, as some writers leave them);
  // a foreign element with the same local name (an extension inside a row, say) is skipped.
  // Namespace names keep one address for the part, so one comparison by address suffices.
  bool is_sheet_namespace(std::string_view ns) {
    // A view at the remembered address is taken as ours without comparing its text.
    if (ns.empty() || ns.data() == sheet_namespace) return true;
    // Either known namespace is accepted; the first one met sets the address.
    if (ns != main_namespace && ns != strict_namespace) return false;
    sheet_namespace = ns.data();
    return true;
  }

  void start(std::string_view ns, std::string_view local, Attributes attributes) override {
    if (skip != 0) {
      ++skip;
      return;
    }
    // The root element is accepted whatever its name or namespace.
    if (state == State::document) {
      state = State::root;
      return;
    }
    if (is_sheet_namespace(ns)) {
      switch (state) {
        case State::root:
          if (local == "sheetData") {
            state = State::sheet_data;
            return;
          }
          break;
        case State::sheet_data:
          if (local == "row") return start_row(attributes);
          break;
        case State::row:
          if (local == "c") return start_cell(attributes);
          break;
        case State::cell:
          if (local == "v") {
            state = State::value;
            has_value = true;
            value.clear();
            return;
          }
          if (local == "is") {
            state = State::inline_string;
            has_inline = true;
            inline_value.clear();
            return;
          }
          break;
        case State::inline_string:
          if (local == "t") {
            state = State::inline_text;
            return;
          }
          if (local == "r") {
            state = State::inline_run;
            return;
          }
          break;
        case State::inline_run:
          if (local == "t") {
            state = State::inline_run_text;
            return;
          }
          break;
        default: break;
      }
    }
    // Anything unexpected, including a known local name in a foreign namespace such as a formula
    // <f>, starts a skipped subtree, counted as in the shared-strings handler.
    skip = 1;
  }

  void end() override {
    if (skip != 0) {
      --skip;
      return;
    }
    switch (state) {
      case State::value:
      // The collected value stays for finish_cell, which runs only when </c> closes, after every
      // <v> and <is> has been read.
      case State::inline_string: state = State::cell; break;
      case State::inline_text: state = State::inline_string; break;
      case State::inline_run_text: state = State::inline_run; break;
      case State::inline_run: state = State::inline_string; break;
      case State::cell:
        state = State::row;
        // The state returns to row first, so the handler stays in step even when finish_cell
        // stops.
        finish_cell();
        break;
      case State::row: state = State::sheet_data; break;
      case State::sheet_data: state = State::root; break;
      default: state = State::document; break;
    }
  }

  // Text may arrive in several calls, so it is appended; text in skipped subtrees never reaches
  // here.
  void text(std::string_view text) override {
    if (skip != 0) return;
    if (state == State::value) value.append(text);
    else if (state == State::inline_text || state == State::inline_run_text) inline_value.append(text);
  }

  // r is 1-based; without it the row follows the previous one: r="3" then a row without r gives
  // rows 2 and 3 (0-based). Rows out of order are not refused. An r of 0, one that is no number,
  // or one above max_rows stops the read.
  void start_row(Attributes attributes) {
    state = State::row;
    std::int64_t next = row_index + 1;
    if (const auto r = attribute(attributes, "r")) {
      std::uint32_t number = 0;
      if (!parse_unsigned(*r, number) || number == 0 || number > max_rows)
        return stop("invalid row number " + std::string(*r));
      next = static_cast<std::int64_t>(number) - 1;
    }
    // A row without r after the last allowed row would fall past the limit.
    if (next >= static_cast<std::int64_t>(max_rows)) return stop("too many rows");
    row_index = next;
    // Cells without a reference land in this row.
    last_row = static_cast<std::uint32_t>(row_index);
    last_column = -1;
  }

  void start_cell(Attributes attributes) {
    // The handler is reused for every cell, so each field left from the previous cell is reset
    // here.
    state = State::cell;
    type = CellType::none;
    style = 0;
    has_value = false;
    has_inline = false;
    bool referenced = false;
    for (const auto& a : attributes) {
      if (!a.ns.empty() || a.local.size() != 1) continue;  // r, s and t: one letter, no namespace
      switch (a.local[0]) {
        case 'r':
          if (!parse_cell_reference(a.value, position)) return stop("invalid cell reference " + std::string(a.value));
          referenced = true;
          break;
        case 's':
          // An unreadable s falls back to style 0.
          if (!parse_unsigned(a.value, style)) style = 0;
          break;
        case 't': type = cell_type_of(a.value); break;
        default: break;
      }
    }
    if (!referenced) {
      // Without r, a cell follows the previous one in its row; last_column is -1 at a row's start,
      // giving column A. Example: <c r="C2"/> then <c> gives C2, then D2.
      const std::int64_t column = last_column + 1;
      if (column >= static_cast<std::int64_t>(max_columns)) return stop("too many columns");
      position = {last_row, static_cast<std::uint32_t>(column)};
    }
    // With r, the reference's row wins over the <row>'s, and later cells without r follow it.
    last_row = position.row;
    last_column = position.column;
  }

  // The cell's text views point into value, inline_value or the shared strings, so they hold only
  // during the sink call.
  void deliver() { (*sink)(position, cell); }

  // A style index past cellXfs, or a workbook with no styles part, counts as a plain number
  // format.
  FormatClass style_format() const { return style < cell_formats->size() ? (*cell_formats)[style] : FormatClass::number; }

  void deliver_number(double number) {
    cell.format = style_format();
    cell.kind = cell.format == FormatClass::number ? CellKind::number : CellKind::date_time;
    cell.number = number;
    cell.text = {};
    deliver();
    // Reset so cells of every other kind carry FormatClass::number, as the Cell contract requires.
    cell.format = FormatClass::number;
  }

  void deliver_text(CellKind kind, std::string_view text) {
    cell.kind = kind;
    cell.text = text;
    deliver();
  }

  void finish_cell() {
    // start_cell may have stopped on a bad reference, yet the cell's end still arrives here.
    if (stopped()) return;
    double number = 0;
    switch (type) {
      case CellType::shared: {
        // A shared cell without <v> delivers nothing; an index at or past the table's size stops
        // the read.
        if (!has_value) return;
        std::uint64_t index = 0;
        if (!parse_unsigned(value, index) || index >= strings->size())
          return stop("invalid shared string index " + value);
        return deliver_text(CellKind::text, strings->at(index));
      }
      case CellType::inline_text:
        // The <is> text is preferred; a <v> serves when there is none.
        if (has_inline) return deliver_text(CellKind::text, inline_value);
        if (has_value) return deliver_text(CellKind::text, value);
        return;
      case CellType::formula_text:
        if (!has_value) return;
        // A formula result that reads as a number, say "42", is delivered as a plain number with
        // no format class; "4 2" stays text.
        if (parse_number(value, number)) {
          cell.kind = CellKind::number;
          cell.number = number;
          cell.text = {};
          return deliver();
        }
        return deliver_text(CellKind::text, value);
      case CellType::boolean:
        if (!has_value) return;
        cell.kind = CellKind::boolean;
        // Any value other than exactly "0", even an empty one, is true.
        cell.boolean = value != "0";
        cell.text = {};
        return deliver();
      case CellType::error:
        if (!has_value) return;
        return deliver_text(CellKind::error, value);
      case CellType::date:
        if (!has_value) return;
        // A t="d" value is passed as stored, not parsed.
        return deliver_text(CellKind::iso_date_time, value);
      case CellType::number:
        // An empty <v/> delivers nothing; a value that is no number stops the read.
        if (!has_value || value.empty()) return;
        if (!parse_number(value, number)) return stop("invalid number " + value);
        return deliver_number(number);
      case CellType::none:
        if (!has_value) return;
        // Without a t, text that is no number is delivered as text rather than stopping.
        if (parse_number(value, number)) return deliver_number(number);
        return deliver_text(CellKind::text, value);
      // Any t value not listed stops the whole read.
      case CellType::unknown: return stop("unknown cell type");
    }
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------

struct Workbook::State {
  // Holds the zip handle that read_cells reads sheet parts from later.
  detail::ZipArchive archive;
  std::vector<SheetEntry> sheets;
  // Filled by open and kept for the workbook's life, since cells view its texts.
  SharedStrings strings;
  std::vector<FormatClass> cell_formats;  // by cell format (style) index
  bool date1904 = false;                  // the workbook's serials count from 1904-01-01
};

// Private: open is the only way to make a Workbook.
Workbook::Workbook(std::unique_ptr<State> state) : state_(std::move(state)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

const std::vector<SheetEntry>& Workbook::sheets() const { return state_->sheets; }
std::size_t Workbook::shared_string_count() const { return state_->strings.size(); }

namespace {

// The part a relationship points to, as stored in the package.
std::string target_part(zip_t* archive, const std::string& directory, const std::string& target) {
  std::string part = resolve_target(directory, target);
  zip_uint64_t index = 0;
  // Decoding is tried only when the raw name is not in the package, so a part literally named
  // "sheet%201.xml" is used as it stands.
  if (part.find('%') != std::string::npos && !detail::locate_part(archive, part, index)) {
    // Targets are URIs: "sheet%201.xml" names the part "sheet 1.xml".
    std::string decoded = text::percent_decode(part);
    if (detail::locate_part(archive, decoded, index)) return decoded;
  }
  // A name found neither way is returned as resolved, and reading it fails later.
  return part;
}

// The content type is tested first, so a macro sheet fails even under a worksheet relationship
// type.
Result<SheetKind> sheet_kind(const Relationship& relationship, const std::string& content_type) {
  // Macro sheets (xlMacrosheet, xlIntlMacrosheet) are no sheets a table can be read from,
  // and a workbook listing one is not read at all.
  if (content_type.find("macrosheet") != std::string::npos)
    return fail("the sheet list names a macro sheet (" + content_type + ")");
  if (relationship.external) return fail("the sheet list names an external part");
  if (ends_with(relationship.type, "/worksheet")) return SheetKind::worksheet;
  if (ends_with(relationship.type, "/chartsheet")) return SheetKind::chartsheet;
  if (ends_with(relationship.type, "/dialogsheet")) return SheetKind::dialogsheet;
  return fail("the sheet list names a part of type " + relationship.type);
}

// The shared-strings or styles part: by the workbook's relationship, or at its usual place.
std::optional<std::string> companion_part(zip_t* archive, const std::vector<Relationship>& relationships,
                                          const std::string& directory, std::string_view type_tail,
                                          std::string_view usual_name) {
  // The relationship wins; otherwise the usual name in the workbook's directory, e.g.
  // "xl/sharedStrings.xml", but only if present; with neither, the part is skipped.
  if (const Relationship* r = find_by_type(relationships, type_tail)) return target_part(archive, directory, r->target);
  std::string usual = directory + std::string(usual_name);
  zip_uint64_t index = 0;
  if (detail::locate_part(archive, usual, index)) return usual;
  return std::nullopt;
}

}  // namespace

Result<Workbook> Workbook::open(const std::string& path) {
  auto state = std::make_unique<State>();
  int code = 0;
  // On failure zip_open fills `code`, turned into libzip's message below.
  state->archive.reset(zip_open(path.c_str(), ZIP_RDONLY, &code));
  if (!state->archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = "cannot open the package: " + std::string(zip_error_strerror(&error));
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  zip_t* archive = state->archive.get();

  ContentTypesHandler types;
  if (auto parsed = detail::parse_part(archive, "[Content_Types].xml", types); !parsed)
    return std::unexpected(parsed.error());

  // The package relationships are optional; without them, or without an officeDocument
  // relationship, the workbook is "xl/workbook.xml".
  auto package_relationships = read_relationships(archive, "_rels/.rels", false);
  if (!package_relationships) return std::unexpected(package_relationships.error());
  std::string workbook_part = "xl/workbook.xml";
  if (const Relationship* r = find_by_type(*package_relationships, "/officeDocument"))
    workbook_part = target_part(archive, "", r->target);

  WorkbookHandler listing;
  if (auto parsed = detail::parse_part(archive, workbook_part, listing); !parsed)
    return std::unexpected(parsed.error());
  state->date1904 = listing.date1904;
  // The workbook's relationships are required only when sheets are listed, since only then must an
  // r:id be resolved.
  auto relationships = read_relationships(archive, relationships_part_of(workbook_part), !listing.sheets.empty());
  if (!relationships) return std::unexpected(relationships.error());

  const std::string directory = part_directory(workbook_part);
  for (auto& listed : listing.sheets) {
    // The first relationship whose Id matches exactly is used.
    const auto relationship = std::find_if(relationships->begin(), relationships->end(),
                                           [&](const Relationship& r) { return r.id == listed.relationship_id; });
    if (relationship == relationships->end())
      return fail("sheet " + listed.name + " has no relationship " + listed.relationship_id);
    SheetEntry entry;
    // listed.name is moved out; the listing is not read again.
    entry.name = std::move(listed.name);
    entry.part = target_part(archive, directory, relationship->target);
    auto kind = sheet_kind(*relationship, types.types.of(entry.part));
    if (!kind) return std::unexpected(kind.error());
    entry.kind = *kind;
    state->sheets.push_back(std::move(entry));
  }

  // The strings go into state->strings, which the handler only appends to.
  if (auto part = companion_part(archive, *relationships, directory, "/sharedStrings", "sharedStrings.xml")) {
    SharedStringsHandler handler;
    handler.strings = &state->strings;
    if (auto parsed = detail::stream_part(archive, *part, handler); !parsed) return std::unexpected(parsed.error());
  }

  if (auto part = companion_part(archive, *relationships, directory, "/styles", "styles.xml")) {
    StylesHandler handler;
    if (auto parsed = detail::parse_part(archive, *part, handler); !parsed) return std::unexpected(parsed.error());
    // cell_formats matches cellXfs in length and order: a custom format for the id wins, else the
    // built-in class, so an xf with numFmtId 14 and no custom format is a date.
    state->cell_formats.reserve(handler.cell_format_ids.size());
    for (const std::uint32_t id : handler.cell_format_ids) {
      const auto custom = handler.custom_formats.find(id);
      state->cell_formats.push_back(custom != handler.custom_formats.end() ? custom->second
                                                                           : classify_builtin_format(id));
    }
  }

  return Workbook(std::move(state));
}

Result<void> Workbook::read_cells(std::string_view name, const CellSink& sink) {
  const auto& sheets = state_->sheets;
  // The first sheet whose name matches exactly, case included, is read.
  const auto sheet = std::find_if(sheets.begin(), sheets.end(), [&](const SheetEntry& s) { return s.name == name; });
  if (sheet == sheets.end()) return fail("the workbook has no sheet named " + std::string(name));
  // A chart sheet succeeds with no cells; dialog sheets are streamed like worksheets.
  if (sheet->kind == SheetKind::chartsheet) return {};

  SheetHandler handler;
  handler.strings = &state_->strings;
  handler.cell_formats = &state_->cell_formats;
  // Set once, so every delivered cell carries the workbook's date system.
  handler.cell.date1904 = state_->date1904;
  handler.sink = &sink;
  return detail::stream_part(state_->archive.get(), sheet->part, handler);
}

}  // namespace qv::xlsx
