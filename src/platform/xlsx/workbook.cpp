/*
 * Opens an XLSX package and serves its sheets. Workbook::open reads the content types and finds
 * the workbook part through the package relationships. It lists the sheets, resolves each one to a
 * part and kind through the workbook's relationships, and loads the shared strings and cell
 * formats into a State. Every later call reads from that State and the still-open archive, and
 * strings a bounded store did not hold are fetched from the part again on request. A moved-from
 * Workbook has no State, so its calls fail or return nothing.
 */
#include "platform/xlsx/xlsx_reader.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xlsx/package_parts.hpp"
#include "platform/xlsx/shared_strings.hpp"
#include "platform/xlsx/sheet_cells.hpp"
#include "platform/xlsx/styles.hpp"
#include "platform/xlsx/xml_part.hpp"
#include "platform/xlsx/zip_handles.hpp"

namespace qv::xlsx {
namespace {

using detail::Relationship;

struct SheetListing {
  std::string name;
  std::string relationship_id;
};

// The workbook part: its sheet list and its date system.
struct WorkbookHandler final : detail::PartHandler {
  std::vector<SheetListing> sheets;
  bool date1904 = false;
  // Depth 1 is the root, so sheets and workbookPr are read only as its children, and sheet only
  // inside sheets.
  int depth = 0;
  bool in_sheets = false;

  void start(std::string_view, std::string_view local, std::span<const detail::Attribute> attributes) override {
    ++depth;
    if (depth == 2 && local == "sheets") {
      in_sheets = true;
    } else if (depth == 2 && local == "workbookPr") {
      const auto flag = detail::attribute_value(attributes, "date1904");
      // Only "1" and "true" set the 1904 system; any other value, or no attribute, leaves it off.
      date1904 = flag && (*flag == "1" || *flag == "true");
    } else if (depth == 3 && in_sheets && local == "sheet") {
      SheetListing sheet;
      for (const auto& a : attributes) {
        if (a.ns.empty() && a.local == "name") sheet.name = a.value;
        else if (a.ns.ends_with("/relationships") && a.local == "id") sheet.relationship_id = a.value;
      }
      sheets.push_back(std::move(sheet));
    }
  }
  void end() override {
    if (depth == 2) in_sheets = false;
    --depth;
  }
  void text(std::string_view) override {}
};

Result<SheetKind> sheet_kind(const Relationship& relationship, const std::string& content_type) {
  // Macro sheets (xlMacrosheet, xlIntlMacrosheet) are no sheets a table can be read from,
  // and a workbook listing one is not read at all.
  if (content_type.find("macrosheet") != std::string::npos)
    return fail("the sheet list names a macro sheet (" + content_type + ")");
  if (relationship.external) return fail("the sheet list names an external part");
  // Kinds are chosen by the end of the relationship type, so ".../relationships/worksheet" gives
  // worksheet; any other type fails the open.
  if (relationship.type.ends_with("/worksheet")) return SheetKind::worksheet;
  if (relationship.type.ends_with("/chartsheet")) return SheetKind::chartsheet;
  if (relationship.type.ends_with("/dialogsheet")) return SheetKind::dialogsheet;
  return fail("the sheet list names a part of type " + relationship.type);
}

Result<const SheetEntry*> find_sheet(const std::vector<SheetEntry>& sheets, std::string_view name) {
  // Takes the first sheet whose name matches exactly, byte for byte.
  const auto sheet = std::find_if(sheets.begin(), sheets.end(), [&](const SheetEntry& s) { return s.name == name; });
  if (sheet == sheets.end()) return fail("the workbook has no sheet named " + std::string(name));
  return &*sheet;
}

}  // namespace

struct Workbook::State {
  detail::ZipArchive archive;
  std::vector<SheetEntry> sheets;
  detail::SharedStrings strings;
  std::string strings_part;               // empty when the workbook has no shared strings
  std::vector<FormatClass> cell_formats;  // by cell format (style) index
  bool date1904 = false;                  // the workbook's serials count from 1904-01-01
};

Workbook::Workbook(std::unique_ptr<State> state) : state_(std::move(state)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

const std::vector<SheetEntry>& Workbook::sheets() const {
  // A moved-from Workbook answers with this empty list rather than failing.
  static const std::vector<SheetEntry> none;
  return state_ ? state_->sheets : none;
}

std::size_t Workbook::shared_string_count() const { return state_ ? state_->strings.size() : 0; }

Result<std::vector<std::string>> Workbook::shared_string_texts(std::span<const std::size_t> indices) const {
  if (!state_) return fail("the workbook is no longer open");
  const detail::SharedStrings& strings = state_->strings;
  std::vector<std::string> texts(indices.size());
  std::vector<std::size_t> unheld;  // ascending, each once
  // First pass: held texts are copied now, and the rest are collected so the part is read only
  // once.
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (indices[i] >= strings.size()) return fail("no shared string " + std::to_string(indices[i]));
    if (indices[i] < strings.held()) texts[i] = strings.at(indices[i]);
    else unheld.push_back(indices[i]);
  }
  if (unheld.empty()) return texts;
  // read_chosen_shared_strings needs ascending indices without repeats, so an index asked for
  // twice is read once. With held() = 100 and indices {5, 300, 200, 300}, unheld becomes {200,
  // 300}.
  std::sort(unheld.begin(), unheld.end());
  unheld.erase(std::unique(unheld.begin(), unheld.end()), unheld.end());
  std::size_t count = 0;
  auto read = detail::read_chosen_shared_strings(state_->archive.get(), state_->strings_part, unheld, count);
  if (!read) return std::unexpected(std::move(read.error()));
  // The part is read again from the archive, so its string count must still match the count taken
  // when the workbook opened.
  if (count != strings.size()) return fail("part " + state_->strings_part + " changed while the workbook was open");
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (indices[i] < strings.held()) continue;
    // An index's position in unheld is its position in the result: in the example, both requests
    // for 300 take (*read)[1], and 200 takes (*read)[0].
    texts[i] =
        (*read)[static_cast<std::size_t>(std::lower_bound(unheld.begin(), unheld.end(), indices[i]) - unheld.begin())];
  }
  return texts;
}

Result<Workbook> Workbook::open(const std::string& path, StringTable table) {
  auto state = std::make_unique<State>();
  // A counted table keeps at most held_string_bytes of text in memory and only counts the rest.
  if (table == StringTable::counted) state->strings = detail::SharedStrings(held_string_bytes);
  int code = 0;
  state->archive.reset(zip_open(path.c_str(), ZIP_RDONLY, &code));
  if (!state->archive) return fail("cannot open the package: " + detail::zip_error_text(code));
  zip_t* archive = state->archive.get();

  auto types = detail::read_content_types(archive);
  if (!types) return std::unexpected(types.error());

  auto package_relationships = detail::read_relationships(archive, "_rels/.rels", false);
  if (!package_relationships) return std::unexpected(package_relationships.error());
  // Used when the package relationships name no officeDocument part.
  std::string workbook_part = "xl/workbook.xml";
  if (const Relationship* r = detail::find_by_type(*package_relationships, "/officeDocument"))
    workbook_part = detail::target_part(archive, "", r->target);

  WorkbookHandler listing;
  if (auto parsed = detail::parse_part(archive, workbook_part, listing); !parsed)
    return std::unexpected(parsed.error());
  state->date1904 = listing.date1904;
  auto relationships =
      detail::read_relationships(archive, detail::relationships_part_of(workbook_part), !listing.sheets.empty());
  if (!relationships) return std::unexpected(relationships.error());

  const std::string directory = detail::part_directory(workbook_part);
  // Every listed sheet must resolve to a relationship and an accepted kind, or the whole open
  // fails.
  for (auto& listed : listing.sheets) {
    const auto relationship = std::find_if(relationships->begin(), relationships->end(),
                                           [&](const Relationship& r) { return r.id == listed.relationship_id; });
    if (relationship == relationships->end())
      return fail("sheet " + listed.name + " has no relationship " + listed.relationship_id);
    SheetEntry entry;
    entry.name = std::move(listed.name);
    entry.part = detail::target_part(archive, directory, relationship->target);
    auto kind = sheet_kind(*relationship, types->of(entry.part));
    if (!kind) return std::unexpected(kind.error());
    entry.kind = *kind;
    state->sheets.push_back(std::move(entry));
  }

  // Without a shared-strings part, the store and strings_part stay empty, so any shared cell's
  // index fails as out of range.
  if (auto part = detail::companion_part(archive, *relationships, directory, "/sharedStrings", "sharedStrings.xml")) {
    if (auto read = detail::read_shared_strings(archive, *part, state->strings); !read)
      return std::unexpected(read.error());
    state->strings_part = std::move(*part);
  }

  // Without a styles part, cell_formats stays empty and every cell format reads as a plain number.
  if (auto part = detail::companion_part(archive, *relationships, directory, "/styles", "styles.xml")) {
    auto formats = detail::read_cell_formats(archive, *part);
    if (!formats) return std::unexpected(formats.error());
    state->cell_formats = std::move(*formats);
  }

  return Workbook(std::move(state));
}

Result<bool> Workbook::read_stored_sheet(std::string_view name,
                                         const std::function<void(std::string_view piece)>& piece) const {
  if (!state_) return fail("the workbook is no longer open");
  auto found = find_sheet(state_->sheets, name);
  if (!found) return std::unexpected(std::move(found.error()));
  const SheetEntry* sheet = *found;
  // Chartsheets give false and deliver no pieces; every other sheet gives true.
  if (sheet->kind == SheetKind::chartsheet) return false;
  zip_t* archive = state_->archive.get();
  zip_uint64_t index = 0;
  if (!detail::locate_part(archive, sheet->part, index))
    return std::unexpected(detail::missing_part_error(sheet->part));
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0)
    return fail("cannot read part " + sheet->part + ": " + zip_strerror(archive));
  // The first piece describes the part: its name, a NUL, then its compression and encryption
  // methods, size, compressed size, CRC and the flags saying which stat fields are valid,
  // separated by spaces.
  piece(sheet->part + '\0' + std::to_string(stat.comp_method) + ' ' + std::to_string(stat.encryption_method) + ' ' +
        std::to_string(stat.size) + ' ' + std::to_string(stat.comp_size) + ' ' + std::to_string(stat.crc) + ' ' +
        std::to_string(stat.valid));
  // ZIP_FL_COMPRESSED reads the bytes as stored, not inflated, so the pieces carry the compressed
  // data.
  detail::ZipFile file(zip_fopen_index(archive, index, ZIP_FL_COMPRESSED));
  if (!file) return fail("cannot open part " + sheet->part + ": " + zip_strerror(archive));
  std::string buffer(stored_piece_size, '\0');
  for (bool more = true; more;) {
    std::size_t filled = 0;
    // zip_fread can return fewer bytes than asked, so each piece is filled up to stored_piece_size
    // before it is passed on; only the last piece can be shorter.
    while (filled < buffer.size()) {
      const zip_int64_t got = zip_fread(file.get(), buffer.data() + filled, buffer.size() - filled);
      if (got < 0) return std::unexpected(detail::unreadable_part_error(sheet->part, file.get()));
      if (got == 0) {
        more = false;
        break;
      }
      filled += static_cast<std::size_t>(got);
    }
    // When the stored size is a multiple of stored_piece_size, including zero, the final piece
    // delivered is empty.
    piece(std::string_view(buffer.data(), filled));
  }
  return true;
}

Result<void> Workbook::read_cells(std::string_view name, const CellSink& sink) {
  if (!state_) return fail("the workbook is no longer open");
  auto found = find_sheet(state_->sheets, name);
  if (!found) return std::unexpected(std::move(found.error()));
  const SheetEntry* sheet = *found;
  // A chartsheet has no cells, so the call succeeds with nothing delivered.
  if (sheet->kind == SheetKind::chartsheet) return {};
  // The context refers into State, which stays alive for the whole call.
  return detail::read_sheet_cells(state_->archive.get(), sheet->part,
                                  {state_->strings, state_->cell_formats, state_->date1904}, sink);
}

}  // namespace qv::xlsx
