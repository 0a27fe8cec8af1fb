/*
 * Implements Workbook over a private State that owns the open package and what was parsed from it.
 * open maps the package, then loads shared strings and styles, and leaves the sheets themselves
 * unread. Each sheet is streamed on demand: used_range runs the first pass through State::scan,
 * and read_rows runs the second, using the cached result of the first. These three calls run
 * inside guarded, which turns exceptions into error texts.
 */
#include "sources/xlsx/workbook.hpp"

#include <new>
#include <optional>

#include "sources/xlsx/package.hpp"
#include "sources/xlsx/shared_strings.hpp"
#include "sources/xlsx/sheet_reader.hpp"
#include "sources/xlsx/styles.hpp"
#include "sources/xlsx/zip_package.hpp"

namespace ll::sources::xlsx {

struct Workbook::State {
  ZipPackage zip;
  PackageMap map;
  std::vector<std::string> names;
  SharedStrings sst;
  Styles styles;
  // One slot per sheet, at the same index as map.sheets; empty until a scan of that sheet
  // succeeds.
  std::vector<std::optional<SheetScan>> scans;  // pass 1 results, kept for pass 2

  [[nodiscard]] std::expected<SheetScan, std::string> scan(std::size_t index) {
    if (index >= map.sheets.size())
      return std::unexpected(std::string("No sheet at that position"));
    const SheetEntry& sheet = map.sheets[index];
    if (sheet.kind != SheetKind::Worksheet) {
      return std::unexpected("Sheet \"" + sheet.name +
                             "\" is a chart, dialog or macro sheet and holds no cells");
    }
    if (sheet.part.empty() || !zip.has(sheet.part)) {
      return std::unexpected("Sheet \"" + sheet.name + "\" has no part in the package");
    }
    auto got = scan_sheet(zip, sheet.part, sst);
    // Only success is cached, so a failed sheet is scanned again on the next call.
    if (got) scans[index] = *got;
    return got;
  }
};

namespace {

// Nothing leaves the reader as an exception.
template <typename Fn>
auto guarded(Fn&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("Out of memory while reading the workbook"));
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Workbook reader failed: ") + e.what());
  }
}

}  // namespace

// The special members are defined here, where State is complete, because unique_ptr needs the full
// type to delete it. A moved-from Workbook holds a null state_, so it may only be assigned to or
// destroyed.
Workbook::Workbook(std::unique_ptr<State> state) : state_(std::move(state)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

std::expected<Workbook, std::string> Workbook::open(const std::filesystem::path& path) {
  return guarded([&]() -> std::expected<Workbook, std::string> {
    auto zip = ZipPackage::open(path);
    if (!zip) return std::unexpected(std::move(zip.error()));
    auto map = read_package_map(*zip);
    if (!map) return std::unexpected(std::move(map.error()));
    // Aggregate initialisation follows the order of State's fields, so a field inserted among them
    // has to be added here too.
    auto state = std::make_unique<State>(State{std::move(*zip), std::move(*map), {}, {}, {}, {}});
    if (!state->map.shared_strings_part.empty() && state->zip.has(state->map.shared_strings_part)) {
      auto sst = SharedStrings::read(state->zip, state->map.shared_strings_part);
      if (!sst) return std::unexpected(std::move(sst.error()));
      state->sst = std::move(*sst);
    }
    // Without a readable styles part the values still come through, only with no dates.
    if (!state->map.styles_part.empty() && state->zip.has(state->map.styles_part)) {
      if (auto styles = read_styles(state->zip, state->map.styles_part))
        state->styles = std::move(*styles);
    }
    for (const SheetEntry& sheet : state->map.sheets) state->names.push_back(sheet.name);
    state->scans.resize(state->map.sheets.size());
    return Workbook(std::move(state));
  });
}

const std::vector<std::string>& Workbook::sheet_names() const { return state_->names; }

bool Workbook::is_worksheet(std::size_t index) const {
  return index < state_->map.sheets.size() &&
         state_->map.sheets[index].kind == SheetKind::Worksheet;
}

std::expected<Range, std::string> Workbook::used_range(std::size_t index) {
  return guarded([&]() -> std::expected<Range, std::string> {
    auto scan = state_->scan(index);
    if (!scan) return std::unexpected(std::move(scan.error()));
    return scan->range;
  });
}

Status Workbook::read_rows(std::size_t index, const Range& range, std::uint64_t limit,
                           const RowSink& sink) {
  return guarded([&]() -> Status {
    // A caller may skip used_range: the first pass then runs here, since the scan also carries the
    // ascending flag handed to read_sheet_rows.
    if (index >= state_->scans.size() || !state_->scans[index]) {
      if (auto scan = state_->scan(index); !scan) return fail(std::move(scan.error()));
    }
    SheetScan scan = *state_->scans[index];
    // Works on a copy: the caller's range replaces the scanned one for this call, while the cached
    // scan stays intact.
    scan.range = range;
    // Must precede the bounds check, since the bounds of an empty range mean nothing.
    if (range.empty) return {};
    // Bounds are 0-based and inclusive, so last_col 16383 passes and 16384 is refused.
    if (range.last_row >= kMaxRows || range.last_col >= kMaxCols ||
        range.first_row > range.last_row || range.first_col > range.last_col) {
      return fail(std::string("Range out of bounds"));
    }
    return read_sheet_rows(state_->zip, state_->map.sheets[index].part, state_->sst, state_->styles,
                           scan, limit, sink);
  });
}

const Styles& Workbook::styles() const { return state_->styles; }
bool Workbook::date1904() const { return state_->map.date1904; }

}  // namespace ll::sources::xlsx
