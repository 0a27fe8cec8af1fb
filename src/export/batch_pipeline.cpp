// export_batch_task: sources streamed from disk into one output file.
#include <algorithm>

#include "export/export.hpp"
#include "export/writer.hpp"
#include "sources/sources.hpp"

namespace ll::exports {
namespace {

// skipEmptyColumns: one more pass over every source, before anything is created. A source
// that fails is passed over; the rows it gave before failing still count.
std::vector<std::uint64_t> run_column_prepass(const BatchExportRequest& request) {
  std::vector<bool> has_data;
  bool rows_have_one_width = false;
  const auto all_set = [&] { return std::all_of(has_data.begin(), has_data.end(), [](bool b) { return b; }); };
  const sources::RowConsumer mark = [&](std::string_view, std::span<const cells::JsonCell> row) -> Status {
    mark_nonempty_columns(row, request.columns, has_data);
    // Once every flag is set, no later row can change the outcome: with a column list the
    // flags are fixed by the list; without one, a delimited source has one width throughout.
    if ((rows_have_one_width || !request.columns.empty()) && all_set()) return fail("done");
    return {};
  };
  // Display texts are empty exactly where typed cells are null or "", and cost no number parsing.
  for (const std::string& path : request.sourcePaths) {
    if (!request.columns.empty() && !has_data.empty() && all_set()) break;
    rows_have_one_width = sources::source_type(path).kind == sources::SourceKind::Delimited;
    (void)sources::stream_source_rows(path, mark, true);
  }
  return narrow_columns_by_data(request.columns, has_data);
}

Status measure_all_sources(const BatchExportRequest& request, std::span<const std::uint64_t> columns,
                           const SelectedRowFn& fn) {
  BatchRowState state;
  state.options = request.options;
  state.columns.assign(columns.begin(), columns.end());
  const sources::RowConsumer consume = [&](std::string_view, std::span<const cells::JsonCell> row) -> Status {
    auto selected = select_batch_row(state, row);
    if (!selected) return {};
    return fn(*selected);
  };
  for (const std::string& path : request.sourcePaths) {
    state.row_index = 0;
    if (auto st = sources::stream_source_rows(path, consume, false); !st) return st;
    ++state.file_index;
  }
  return {};
}

}  // namespace

Status run_batch_frame(Emitter& app, const BatchExportRequest& request, std::string_view lowered_format,
                       BatchWriterFactory factory) {
  BatchRowState state;
  state.app = &app;
  state.total_rows = request.totalRows;
  state.options = request.options;
  state.columns = request.options.skipEmptyColumns ? run_column_prepass(request) : request.columns;

  const std::filesystem::path destination = path_from_utf8(request.destinationPath);
  if (auto st = prepare_parent_folder(destination); !st) return st;
  auto staged = StagedOutput::prepare(destination);
  if (!staged) return fail(std::move(staged.error()));
  auto out = BufferedOutput::create(staged->path());
  if (!out) return fail(std::move(out.error()));

  if (factory == nullptr) {
    if (auto st = out->write("Data exported in basic " + std::string(lowered_format) + " format.\n"); !st) return st;
    if (auto st = out->close(); !st) return st;
    return staged->commit();
  }

  BatchContext ctx{lowered_format, request, state.columns, *out, app,
                   [&request, &state](const SelectedRowFn& fn) {
                     return measure_all_sources(request, state.columns, fn);
                   },
                   staged->path_text()};
  // Declared after `out`, so it is released first and the output still holds its rows.
  std::unique_ptr<BatchWriter> writer = factory(ctx);
  if (auto st = writer->setup(); !st) return st;

  const sources::RowConsumer consume = [&](std::string_view sheet,
                                           std::span<const cells::JsonCell> row) -> Status {
    auto selected = apply_batch_row_rule(state, row);
    if (!selected) return {};
    return writer->row(sheet, *selected);
  };
  const bool text_cells = writer->text_cells();
  for (const std::string& path : request.sourcePaths) {
    state.row_index = 0;
    if (auto st = sources::stream_source_rows(path, consume, text_cells); !st) return st;
    ++state.file_index;
  }
  if (auto st = writer->finish(); !st) return st;
  writer.reset();
  if (auto st = out->close(); !st) return st;
  return staged->commit();
}

Status export_batch_task(Emitter& app, BatchExportRequest request) {
  if (request.sourcePaths.empty()) return fail("No source files provided");

  const std::string lowered = lower_format_identifier(request.format);
  const Format format = format_from_identifier(lowered);
  const WriterEntry* entry = format == Format::None ? nullptr : &writer_entry(format);
  if (entry != nullptr && entry->batch == nullptr) return fail(not_available_text(*entry));

  const std::filesystem::path destination = path_from_utf8(request.destinationPath);
  for (const std::string& source : request.sourcePaths) {
    if (auto st = refuse_same_file(destination, path_from_utf8(source)); !st) return st;
  }
  return run_batch_frame(app, request, lowered, entry == nullptr ? nullptr : entry->batch);
}

}  // namespace ll::exports
