// export_sheets_task: the sheets the page holds, into one output file.
#include <algorithm>

#include "export/export.hpp"
#include "export/preview_window.hpp"
#include "export/writer.hpp"

namespace ll::exports {
namespace {

// `index` is the position before filtering, so it tells page rows from later ones: with 500 page
// rows, index 499 counts as a page row and 500 does not.
void count_kept_row(SheetRows& s, std::uint64_t index, std::size_t cells) {
  ++s.kept_rows;
  if (index < s.page_rows) ++s.kept_page_rows;
  s.widest = std::max(s.widest, cells);
}

// The counting pass over the page texts of every row: what the duplicate rule and DBF's
// widths need.
Status count_kept_texts(SheetRows& s, bool measure) {
  return s.for_each_kept([&s, measure](const KeptRow& row) -> Status {
    count_kept_row(s, row.index, row.cells.size());
    if (!measure) return {};
    // Kept rows may differ in width, so the list grows when a wider one arrives. Lengths are in
    // bytes of the page text, not characters.
    if (s.longest.size() < row.cells.size()) s.longest.resize(row.cells.size(), 0);
    for (std::size_t k = 0; k < row.cells.size(); ++k)
      s.longest[k] = std::max(s.longest[k], row.cells[k].size());
    return {};
  });
}

// Must agree with is_blank_text applied to the page text of the cell, where null becomes "".
// Otherwise the two counting passes would disagree on which rows are kept.
bool is_blank_source_cell(const cells::JsonCell& c) {
  if (std::holds_alternative<std::monostate>(c)) return true;
  const auto* text = std::get_if<std::string>(&c);
  return text != nullptr && is_blank_text(*text);  // a number or a boolean never is
}

// The counting pass when only which rows are kept matters: the rows past the window are
// judged from the source's own cells through the map, and no page text is made.
Status count_kept_cells(SheetRows& s) {
  // Has to keep the same rows as for_each_kept, as the count becomes the progress total and the
  // reserve size of hold_kept_rows. It has no duplicate rule for the rows past the window, so
  // count_sheets picks it only when skipDuplicates is off.
  SheetRowFilter filter(*s.options, s.columns);
  KeptRow kept;
  std::uint64_t index = 0;
  for (const std::vector<std::string>& row : s.sheet->rows) {
    if (filter.keep(index, row, kept)) count_kept_row(s, index, kept.cells.size());
    ++index;
  }
  if (s.tails == nullptr) return {};
  const auto& map = s.sheet->sourceColumns;
  return s.tails->for_each_raw(s.tail_index, [&](std::span<const cells::JsonCell> raw) -> Status {
    // The index runs on from the page rows, so 0 can occur here only if the page holds no row of
    // the sheet.
    const std::uint64_t at = index++;
    if (at == 0 && !s.options->includeHeader) return {};
    // The map fixes the width a row has on the page, whatever the source row holds. With the map
    // {2, null, 0} and a source row of two cells, the width is 3: the first column points past the
    // row and is blank, the second has no source, and the third reads cell 0.
    const std::size_t width = map ? map->size() : raw.size();
    const auto blank = [&](std::uint64_t k) {
      const std::optional<std::uint64_t> from = map ? (*map)[k] : std::optional<std::uint64_t>(k);
      return !from || *from >= raw.size() || is_blank_source_cell(raw[*from]);
    };
    std::size_t cells = 0;
    bool any = false;
    if (s.columns.empty()) {
      cells = width;
      // The cell count is already known, so the search may stop at the first cell with data. The
      // branch below must go through its whole list to count.
      for (std::uint64_t k = 0; k < width && !any; ++k) any = !blank(k);
    } else {
      for (const std::uint64_t c : s.columns) {
        // Same effect as the bounds check in SheetRowFilter::keep. For {kNoColumn} it leaves no
        // cells, so the row counts as blank.
        if (c >= width) continue;
        ++cells;
        any = any || !blank(c);
      }
    }
    if (at > 0 && s.options->skipEmptyRows && !any) return {};
    count_kept_row(s, at, cells);
    return {};
  });
}

// `measure`: the writer needs each kept position's longest text.
std::expected<std::vector<SheetRows>, std::string> count_sheets(const SheetsExportRequest& request,
                                                                SourceTails* tails, bool measure) {
  std::vector<SheetRows> out;
  out.reserve(request.sheets.size());
  for (std::size_t i = 0; i < request.sheets.size(); ++i) {
    SheetRows s;
    s.sheet = &request.sheets[i];
    s.page_rows = s.sheet->rows.size();
    s.columns = request.columnsToInclude;
    s.options = &request.options;
    // A null pointer means the export has no source file, and the passes then end with the page
    // rows.
    s.tails = tails;
    s.tail_index = i;
    // Runs before the counting pass, which depends on the selection made here. The first row takes
    // part as well, so a column with a name but no values stays.
    if (request.options.skipEmptyColumns) {
      // The batch rule over all of this sheet's rows gives its own column selection.
      std::vector<bool> has_data;
      auto st = s.for_each_row([&](std::span<const std::string> row) -> Status {
        mark_nonempty_columns(row, request.columnsToInclude, has_data);
        return {};
      });
      if (!st) return std::unexpected(std::move(st.error()));
      s.columns = narrow_columns_by_data(request.columnsToInclude, has_data);
    }
    // Duplicates are told apart by their page texts.
    const bool texts = measure || request.options.skipDuplicates;
    if (auto st = texts ? count_kept_texts(s, measure) : count_kept_cells(s); !st) {
      return std::unexpected(std::move(st.error()));
    }
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

// Page rows come first and the rest of the source after them, which lets callers number the rows
// with one running counter. An error from `fn` on a page row returns before the source is read.
Status SheetRows::for_each_row(const SheetRowFn& fn) const {
  for (const std::vector<std::string>& row : sheet->rows) {
    if (auto st = fn(row); !st) return st;
  }
  if (tails == nullptr) return {};
  return tails->for_each(tail_index, fn);
}

Status SheetRows::for_each_kept(const KeptRowFn& fn) const {
  // A fresh filter per call starts with an empty duplicate set, so each pass over an unchanged
  // source keeps the same rows. A filter shared between passes would drop them all as duplicates
  // the second time.
  SheetRowFilter filter(*options, columns);
  KeptRow kept;
  std::uint64_t index = 0;
  return for_each_row([&](std::span<const std::string> row) -> Status {
    if (!filter.keep(index++, row, kept)) return {};
    // `kept` is reused and its cells view the row being visited, so `fn` must copy whatever it
    // wants to hold on to.
    return fn(kept);
  });
}

namespace {

// The selection SheetRowFilter makes, then the formatter: what the ordered stage would
// format of a row it keeps.
class SelectedRowBytes final : public TailRowBytes {
 public:
  // `columns` is borrowed from the SheetRows and must outlive this object; the formatter is owned.
  SelectedRowBytes(std::span<const std::uint64_t> columns,
                   std::unique_ptr<KeptRowFormatter> formatter)
      : columns_(columns), formatter_(std::move(formatter)) {}
  // Works without the row's index and so cannot tell whether the row will be kept. It formats what
  // it is given and leaves the dropping to the filter in for_each_kept_formatted. The selection
  // must stay the same as in SheetRowFilter::keep, or the bytes would not match the kept cells.
  void make(std::span<const std::string> row, std::string& out) override {
    cells_.clear();
    if (columns_.empty()) {
      cells_.assign(row.begin(), row.end());
    } else {
      for (const std::uint64_t c : columns_) {
        if (c < row.size()) cells_.emplace_back(row[c]);
      }
    }
    formatter_->format(cells_, out);
  }

 private:
  std::span<const std::uint64_t> columns_;
  std::unique_ptr<KeptRowFormatter> formatter_;
  std::vector<std::string_view> cells_;
};

}  // namespace

// Page rows are filtered first and then formatted here. Rows past the window arrive already
// formatted, because the filter depends on the rows before and cannot run on the workers.
Status SheetRows::for_each_kept_formatted(const KeptFormatterFactory& make,
                                          const FormattedRowFn& fn) const {
  SheetRowFilter filter(*options, columns);
  KeptRow kept;
  std::uint64_t index = 0;
  const std::unique_ptr<KeptRowFormatter> own = make();
  std::string bytes;
  for (const std::vector<std::string>& row : sheet->rows) {
    if (!filter.keep(index++, row, kept)) continue;
    bytes.clear();
    own->format(kept.cells, bytes);
    if (auto st = fn(kept, bytes); !st) return st;
  }
  if (tails == nullptr) return {};
  // Makes a formatter of its own for each TailRowBytes, so that threads do not share one; `own`
  // serves the page rows alone.
  const TailBytesFactory tail_make = [&]() -> std::unique_ptr<TailRowBytes> {
    return std::make_unique<SelectedRowBytes>(columns, make());
  };
  return tails->for_each_with_bytes(tail_index, tail_make,
                                    [&](std::span<const std::string> row, std::string_view made) {
                                      // The index must advance for dropped rows too. Bytes made
                                      // for a dropped row are simply not passed on.
                                      if (!filter.keep(index++, row, kept)) return Status{};
                                      return fn(kept, made);
                                    });
}

// The views given to the callback end with the row, so the texts are copied, and the kept entries
// first get their index with an empty cell list. The counting pass supplies the sizes to reserve.
std::expected<HeldRows, std::string> hold_kept_rows(const SheetRows& sheet) {
  HeldRows held;
  held.texts.reserve(sheet.kept_rows);
  held.kept.reserve(sheet.kept_rows);
  auto st = sheet.for_each_kept([&](const KeptRow& row) -> Status {
    held.texts.emplace_back(row.cells.begin(), row.cells.end());
    held.kept.push_back({row.index, {}});
    return {};
  });
  if (!st) return std::unexpected(std::move(st.error()));
  // The views are taken once the texts no longer move.
  for (std::size_t r = 0; r < held.texts.size(); ++r)
    held.kept[r].cells.assign(held.texts[r].begin(), held.texts[r].end());
  // Moving the vectors leaves their elements in place, so the views stay valid. A copy of the
  // result would still view the texts of the object it was copied from.
  return held;
}

// `k` is a position among the kept cells, and styles are stored by page position, so it is
// translated through the selection: with columns {3, 1}, k = 0 looks up column 3. Rows past the
// window, short style rows and entries that are not objects give null. The pointer is into the
// sheet's own styles.
const nlohmann::json* kept_cell_style(const SheetRows& sheet, const KeptRow& row, std::size_t k) {
  if (!sheet.sheet->cellStyles || row.index >= sheet.page_rows) return nullptr;
  const CellStyleRows& styles = *sheet.sheet->cellStyles;
  const std::uint64_t column = k < sheet.columns.size() ? sheet.columns[k] : k;
  if (row.index >= styles.size()) return nullptr;
  const auto& style_row = styles[row.index];
  if (column >= style_row.size()) return nullptr;
  const nlohmann::json& entry = style_row[column];
  return entry.is_object() ? &entry : nullptr;
}

// The output is placed in the optional owned by run_sheets_frame, not in the writer, so that the
// frame can still sync it after the writer has failed. The returned pointer is borrowed.
std::expected<BufferedOutput*, std::string> open_text_output(SheetsContext& ctx) {
  auto out = BufferedOutput::create(path_from_utf8(ctx.output_path));
  if (!out) return std::unexpected(std::move(out.error()));
  BufferedOutput& made = ctx.text_output->emplace(std::move(*out));
  if (ctx.hold_writes) {
    made.hold_writes(kHeldOutputBytes);
    // Attaches the object inside the optional rather than the local `out`, which has been moved
    // from and ends with this function.
    ctx.synced->attach(&made);
  }
  return &made;
}

Status export_sheets_task(Emitter& app, SheetsExportRequest request) {
  return run_sheets_frame(app, std::move(request));
}

Status run_sheets_frame(Emitter& app, SheetsExportRequest request,
                        const sources::StreamTuning& tuning) {
  const std::string lowered = lower_format_identifier(request.format);
  const Format format = format_from_identifier(lowered);
  const WriterEntry* entry = format == Format::None ? nullptr : &writer_entry(format);

  const std::filesystem::path destination = path_from_utf8(request.destinationPath);
  // Checked before the folder or any output is prepared, since the rows past the window are still
  // to be read from the source during the export.
  if (request.sourcePath) {
    if (auto st = refuse_same_file(destination, path_from_utf8(*request.sourcePath)); !st)
      return st;
  }
  if (auto st = prepare_parent_folder(destination); !st) return st;
  if (request.sheets.empty()) return fail("No sheets to export");

  std::optional<SourceTails> tails;
  // Reads by way of request.sheets, as do the SheetRows made below, so `request` has to stay in
  // place until the writer is done.
  if (request.sourcePath) tails.emplace(request.sheets, *request.sourcePath, tuning);
  // Counting comes before the output is staged: the writers need the total from the start, and a
  // source that fails here ends the export with no temporary file made. Only DBF asks for the
  // longest texts.
  auto counted = count_sheets(request, tails ? &*tails : nullptr, format == Format::Dbf);
  if (!counted) return fail(std::move(counted.error()));
  const std::vector<SheetRows>& sheets = *counted;
  std::uint32_t total = 0;
  for (const SheetRows& s : sheets) total += static_cast<std::uint32_t>(s.kept_rows);  // wraps
  SyncedEmitter synced(app);
  SheetProgress progress(synced, total);

  auto staged = StagedOutput::prepare(destination);
  if (!staged) return fail(std::move(staged.error()));
  // An unknown format is not an error. For "foo" the file holds the single line "Data exported in
  // foo format." and the closing event is sent as usual.
  if (entry == nullptr) {
    auto out = BufferedOutput::create(staged->path());
    if (!out) return fail(std::move(out.error()));
    if (auto st = out->write("Data exported in " + lowered + " format.\n"); !st) return st;
    if (auto st = out->close(); !st) return st;
    if (auto st = staged->commit(); !st) return st;
  } else {
    // Declared after `staged`, so that it is closed before the temporary file goes.
    std::optional<BufferedOutput> text_output;
    SheetsContext ctx{lowered, request, sheets, total, app, progress, staged->path_text()};
    ctx.text_output = &text_output;
    ctx.synced = &synced;
    ctx.hold_writes = !tuning.write_through;
    if (auto st = entry->sheets(ctx); !st) {
      // A held write that fails went wrong before whatever stopped the writer; one that the
      // writer was told of is reported as the writer put it.
      if (text_output && (!text_output->failed() || synced.silenced())) {
        // If the sync fails, its error replaces the writer's; if it succeeds, the writer's own
        // error is returned below.
        if (Status held = text_output->sync(); !held) return held;
      }
      return st;
    }
    // Reached only when the writer succeeded; the returns above leave the staged file uncommitted.
    if (auto st = staged->commit(); !st) return st;
    if (ctx.skip_closing_event) return {};
  }
  // Current equals total, so this reports 100 percent, also for an export without kept rows,
  // whatever count the last row event showed.
  emit_export_progress(total, app, total);
  return {};
}

}  // namespace ll::exports
