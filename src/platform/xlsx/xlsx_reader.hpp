#pragma once
// The XLSX workbook reader: opens an Office Open XML spreadsheet package (libzip), reads its
// sheet list, shared strings (or only their count) and cell formats up front (expat), and
// streams one sheet's stored cells on request, in document order, without ever building a
// tree of the sheet.
// A Workbook belongs to one thread at a time; separate Workbooks share nothing, so any
// number may be open at once, on the same file or on different ones.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"

namespace qv::xlsx {

// What a cell holds. A sheet yields every kind but `integer`, `iso_duration` and `empty`;
// those exist so that code converting cells covers every kind a reader may report.
enum class CellKind : std::uint8_t {
  empty,
  number,         // Cell::number
  integer,        // Cell::integer
  text,           // Cell::text
  boolean,        // Cell::boolean
  date_time,      // Cell::number: the serial day number, as stored
  iso_date_time,  // Cell::text, as stored (t="d")
  iso_duration,   // Cell::text
  error,          // Cell::text: the error code as stored, e.g. "#N/A"
};

// How a number format shows a number. Any class but `number` makes a number cell a date-time
// serial; the class says which parts of it the format shows: the calendar date, the date and
// the time of day, the time of day alone, or elapsed time (a duration, such as [h]:mm).
enum class FormatClass : std::uint8_t { number, date, date_time, time, duration };

inline constexpr std::size_t no_shared_string = SIZE_MAX;

// A cell as the reader reports it. `text` refers to storage of whoever made the cell (the
// reader's, during a CellSink call); copy it to keep it.
struct Cell {
  CellKind kind = CellKind::empty;
  bool boolean = false;
  double number = 0;
  std::int64_t integer = 0;
  std::string_view text;
  // The class of the cell's number format: never `number` with CellKind::date_time, always
  // `number` with every other kind.
  FormatClass format = FormatClass::number;
  // The workbook counts its serials in the 1904 date system (serial 0 is 1904-01-01), not in
  // the 1900 one.
  bool date1904 = false;
  // A cell that refers to the shared-strings table (CellKind::text): its index there;
  // no_shared_string for every other cell.
  std::size_t shared_string = no_shared_string;
};

// 0-based position of a cell: row 0 is sheet row 1, column 0 is column A.
struct CellPosition {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
};

inline constexpr std::uint32_t max_rows = 1'048'576;
inline constexpr std::uint32_t max_columns = 16'384;

enum class SheetKind : std::uint8_t { worksheet, chartsheet, dialogsheet };

struct SheetEntry {
  std::string name;
  SheetKind kind = SheetKind::worksheet;
  std::string part;  // the package part holding the sheet, e.g. "xl/worksheets/sheet1.xml"
};

// The class of a built-in number format id: 14-17 are dates, 18-21 times, 22 a date and
// time, 45 (mm:ss) and 47 (mmss.0) times, 46 ([h]:mm:ss) a duration. Of the ids whose code
// depends on the locale, 27-31, 36, 50, 51, 54, 57 and 58 are dates and 32-35, 52, 53, 55
// and 56 times. Every other id is a number format.
[[nodiscard]] FormatClass classify_builtin_format(std::uint32_t id);

// The class of a format code, read as Excel reads it. Skipped while looking: text in double
// quotes, the character after a backslash, after "_" (a space as wide as it) and after "*"
// (a fill), and every [...] bracket (colours, conditions, locales) except the elapsed-time
// markers [h], [m], [s] (any repetition, any case), which make it a duration. Of the letters
// left, in any case: y and d are date parts; h and s are time parts, and so are the markers
// AM/PM and A/P; m and mm are minutes right after an h part or right before an s part
// (only characters that are no letters between), months otherwise; mmm and longer are
// always months. Date parts alone make a date, time parts alone a time, both a date and
// time. "General" and purely numeric codes are numbers.
[[nodiscard]] FormatClass classify_format_code(std::string_view code);

// The calendar text of a date-time serial in the workbook's date system: "YYYY-MM-DD", or
// "YYYY-MM-DD HH:MM:SS" with `with_time`. The serial is rounded to the nearest second
// before the date is taken, so a serial a hair below midnight is the next day. In the 1900
// system serial 1 is 1900-01-01 and serials from 61 on count from 1899-12-30, because 60
// is the 29 February 1900 that Excel counts and the calendar never had; that day has no
// text. In the 1904 system serial 0 is 1904-01-01. No text either for a serial that is not
// finite or whose date falls outside the years 1 to 9999.
[[nodiscard]] std::optional<std::string> serial_date_text(double serial, bool date1904, bool with_time);

// Reads "XFD1048576" (column letters, then the row number, both within the sheet limits).
[[nodiscard]] bool parse_cell_reference(std::string_view reference, CellPosition& position);

// Receives each stored cell of a sheet; the cell and its text are valid only during the call.
using CellSink = std::function<void(CellPosition position, const Cell& cell)>;

// How much of the shared-strings table an open workbook holds. The table grows with the
// sheet (a sheet of unique names has a string or two a row), and a pass that only needs
// the sheet's extent and its first row need not hold it.
enum class StringTable : std::uint8_t {
  // Every text: each shared-string cell comes with its text.
  whole,
  // The part is read through all the same, so its faults fail the open as they would, and
  // its strings are counted, so an index beyond them fails the sheet as it would; but only
  // the texts of the first strings are held, up to held_string_bytes. A cell of a later
  // string comes with no text; shared_string_texts gives it.
  counted,
};

// The bytes of text a workbook opened with StringTable::counted holds at most.
inline constexpr std::size_t held_string_bytes = std::size_t{1} << 20;

class Workbook {
 public:
  // Opens the package and reads its relationships, content types, sheet list, shared
  // strings and cell formats. Fails when the file is no readable XLSX package, when a part
  // among these cannot be parsed, or when the sheet list names a part that is neither a
  // worksheet, a chart sheet nor a dialog sheet (a macro sheet, for one).
  [[nodiscard]] static Result<Workbook> open(const std::string& path, StringTable table = StringTable::whole);

  // A moved-from Workbook is closed: it lists no sheets, counts no shared strings, and
  // read_cells fails.
  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  // Every sheet in workbook order, hidden ones and chart and dialog sheets included.
  [[nodiscard]] const std::vector<SheetEntry>& sheets() const;

  // Streams the stored cells of the sheet named exactly `name`, in document order; a cell
  // without a value (only a style, a formula without a cached result) is not delivered.
  // A chart sheet has no cells. Fails when no sheet has that name or its part cannot be
  // read; cells delivered before a failure stand, so callers must not act on them until
  // this returns success.
  [[nodiscard]] Result<void> read_cells(std::string_view name, const CellSink& sink);

  [[nodiscard]] std::size_t shared_string_count() const;

  // The sheet part named `name` as the package stores it, for telling whether it is still
  // what an earlier open read: first a piece naming the part and the facts of its ZIP entry
  // (compression, encryption, sizes, checksum), then its stored bytes, not inflated, in
  // pieces of stored_piece_size bytes, the last one shorter. Pieces fall alike for alike
  // parts. Answers false, having given nothing, for a chart sheet, which has no cells.
  // Fails when no sheet has that name or its part cannot be read.
  [[nodiscard]] Result<bool> read_stored_sheet(std::string_view name,
                                               const std::function<void(std::string_view piece)>& piece) const;
  static constexpr std::size_t stored_piece_size = std::size_t{1} << 16;

  // The texts of the shared strings `indices` (each below shared_string_count()), in the
  // order asked. Those the workbook does not hold are read from the part again, which
  // fails if it no longer holds as many strings as when the workbook opened.
  [[nodiscard]] Result<std::vector<std::string>> shared_string_texts(std::span<const std::size_t> indices) const;

 private:
  struct State;
  explicit Workbook(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace qv::xlsx
