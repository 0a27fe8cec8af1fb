// export_batch_task: sources streamed from disk into one output file.
#include <algorithm>

#include "export/export.hpp"
#include "export/writer.hpp"
#include "sources/sources.hpp"

namespace ll::exports {
namespace {

// The skipEmptyColumns flags of each batch, marked on the workers and merged in order.
class ColumnMarks final : public sources::BatchConsumer {
 public:
  ColumnMarks(std::span<const std::uint64_t> columns, std::vector<bool>& has_data,
              std::size_t slots)
      : columns_(columns), has_data_(has_data), slots_(slots) {}
  bool rows_have_one_width = false;

  [[nodiscard]] bool all_set() const {
    return std::all_of(has_data_.begin(), has_data_.end(), [](bool b) { return b; });
  }
  Status work(const sources::RowBatch& batch) override {
    std::vector<bool>& flags = slots_[batch.slot];
    flags.clear();
    for (std::size_t i = 0; i < batch.rows; ++i)
      mark_nonempty_columns(batch.row(i), columns_, flags);
    return {};
  }
  Status ordered(const sources::RowBatch& batch) override {
    const std::vector<bool>& flags = slots_[batch.slot];
    if (has_data_.size() < flags.size()) has_data_.resize(flags.size(), false);
    for (std::size_t k = 0; k < flags.size(); ++k) {
      if (flags[k]) has_data_[k] = true;
    }
    // Once every flag is set, no later row can change the outcome: with a column list the
    // flags are fixed by the list; without one, a delimited source has one width throughout.
    if ((rows_have_one_width || !columns_.empty()) && all_set()) return fail("done");
    return {};
  }

 private:
  std::span<const std::uint64_t> columns_;
  std::vector<bool>& has_data_;
  std::vector<std::vector<bool>> slots_;
};

// skipEmptyColumns: one more pass over every source, before anything is created. A source
// that fails is passed over; the rows it gave before failing still count.
std::vector<std::uint64_t> run_column_prepass(const BatchExportRequest& request,
                                              const sources::StreamTuning& tuning) {
  std::vector<bool> has_data;
  ColumnMarks marks(request.columns, has_data, sources::batch_slots(tuning));
  // Display texts are empty exactly where typed cells are null or "", and cost no number parsing.
  for (const std::string& path : request.sourcePaths) {
    if (!request.columns.empty() && !has_data.empty() && marks.all_set()) break;
    marks.rows_have_one_width = sources::source_type(path).kind == sources::SourceKind::Delimited;
    (void)sources::stream_source_batches(path, marks, true, tuning);
  }
  return narrow_columns_by_data(request.columns, has_data);
}

Status measure_all_sources(const BatchExportRequest& request,
                           std::span<const std::uint64_t> columns, const SelectedRowFn& fn) {
  BatchRowState state;
  state.options = request.options;
  state.columns.assign(columns.begin(), columns.end());
  const sources::RowConsumer consume = [&](std::string_view,
                                           std::span<const cells::JsonCell> row) -> Status {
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

// The frame's rows through the writer, batch by batch: workers select each row's cells,
// judge whether they are empty, make the duplicate key and format the bytes; the ordered
// step applies the rules that need the rows before and hands the kept rows to the writer.
class WriterRows final : public sources::BatchConsumer {
 public:
  WriterRows(BatchRowState& state, BatchWriter& writer, std::size_t slots)
      : state_(state), writer_(writer) {
    slots_.resize(slots);
    for (Slot& slot : slots_) slot.formatter = writer.make_formatter();
  }

  Status work(const sources::RowBatch& batch) override {
    Slot& slot = slots_[batch.slot];
    slot.rows.resize(batch.rows);
    slot.bytes.clear();
    slot.keys.clear();
    const std::span<const std::uint64_t> columns = state_.columns;
    if (!columns.empty()) {
      std::size_t picked = 0;
      for (std::size_t i = 0; i < batch.rows; ++i) {
        const std::span<const cells::JsonCell> row = batch.row(i);
        slot.rows[i].selected_begin = picked;
        for (const std::uint64_t c : columns) {
          if (c >= row.size()) continue;
          // Assigned in place, so that the strings of earlier batches are reused.
          if (picked == slot.selected.size()) {
            slot.selected.push_back(row[c]);
          } else {
            slot.selected[picked] = row[c];
          }
          ++picked;
        }
        slot.rows[i].selected_end = picked;
      }
    }
    const bool keys = state_.options.skipDuplicates;
    for (std::size_t i = 0; i < batch.rows; ++i) {
      Prepared& p = slot.rows[i];
      const std::span<const cells::JsonCell> selected = selected_of(slot, batch, i);
      p.empty = is_empty_row(selected);
      p.key_begin = slot.keys.size();
      if (keys) cells::append_json_row(slot.keys, selected);
      p.key_end = slot.keys.size();
      if (slot.formatter) {
        p.bytes_begin = slot.bytes.size();
        p.tag = slot.formatter->format(batch.sheet, selected, slot.bytes);
        p.bytes_end = slot.bytes.size();
      }
    }
    return {};
  }

  Status ordered(const sources::RowBatch& batch) override {
    Slot& slot = slots_[batch.slot];
    const std::string_view bytes = slot.bytes, keys = slot.keys;
    for (std::size_t i = 0; i < batch.rows; ++i) {
      const Prepared& p = slot.rows[i];
      if (!keep_batch_row(state_, p.empty, keys.substr(p.key_begin, p.key_end - p.key_begin)))
        continue;
      const std::span<const cells::JsonCell> selected = selected_of(slot, batch, i);
      Status st =
          slot.formatter
              ? writer_.place_row(batch.sheet, selected,
                                  bytes.substr(p.bytes_begin, p.bytes_end - p.bytes_begin), p.tag)
              : writer_.row(batch.sheet, selected);
      if (!st) return st;
    }
    return {};
  }

 private:
  struct Prepared {
    std::size_t selected_begin = 0, selected_end = 0;  // in Slot::selected, with a column list
    std::size_t key_begin = 0, key_end = 0;            // in Slot::keys
    std::size_t bytes_begin = 0, bytes_end = 0;        // in Slot::bytes
    std::uint32_t tag = 0;
    bool empty = false;
  };
  // What the workers made of one batch, kept until its ordered step.
  struct Slot {
    std::unique_ptr<RowFormatter> formatter;
    std::vector<Prepared> rows;
    cells::JsonRow selected;
    std::string keys;
    std::string bytes;
  };

  [[nodiscard]] std::span<const cells::JsonCell> selected_of(const Slot& slot,
                                                             const sources::RowBatch& batch,
                                                             std::size_t i) const {
    if (state_.columns.empty()) return batch.row(i);
    const Prepared& p = slot.rows[i];
    return std::span<const cells::JsonCell>(slot.selected)
        .subspan(p.selected_begin, p.selected_end - p.selected_begin);
  }

  BatchRowState& state_;
  BatchWriter& writer_;
  std::vector<Slot> slots_;
};

Status write_sources(BatchRowState& state, BatchWriter& writer, BufferedOutput& out,
                     const BatchExportRequest& request, const sources::StreamTuning& tuning) {
  if (auto st = writer.setup(); !st) return st;
  WriterRows rows(state, writer, sources::batch_slots(tuning));
  const bool text_cells = writer.text_cells();
  for (const std::string& path : request.sourcePaths) {
    state.row_index = 0;
    if (auto st = sources::stream_source_batches(path, rows, text_cells, tuning); !st) return st;
    ++state.file_index;
  }
  // A held row write that fails does so as a row write, before the footer.
  if (auto st = out.sync(); !st) return st;
  return writer.finish();
}

}  // namespace

std::span<const std::string_view> RowTexts::of(std::span<const cells::JsonCell> cells) {
  buffer_.clear();
  ends_.clear();
  for (const cells::JsonCell& c : cells) {
    cells::append_json_value_text(buffer_, c);
    ends_.push_back(buffer_.size());
  }
  views_.clear();
  std::size_t begin = 0;
  for (const std::size_t end : ends_) {
    views_.push_back(std::string_view(buffer_).substr(begin, end - begin));
    begin = end;
  }
  return views_;
}

Status run_batch_frame(Emitter& app, const BatchExportRequest& request,
                       std::string_view lowered_format, BatchWriterFactory factory,
                       const sources::StreamTuning& tuning) {
  BatchRowState state;
  state.total_rows = request.totalRows;
  state.options = request.options;
  state.columns =
      request.options.skipEmptyColumns ? run_column_prepass(request, tuning) : request.columns;

  const std::filesystem::path destination = path_from_utf8(request.destinationPath);
  if (auto st = prepare_parent_folder(destination); !st) return st;
  auto staged = StagedOutput::prepare(destination);
  if (!staged) return fail(std::move(staged.error()));
  auto out = BufferedOutput::create(staged->path());
  if (!out) return fail(std::move(out.error()));

  if (factory == nullptr) {
    if (auto st =
            out->write("Data exported in basic " + std::string(lowered_format) + " format.\n");
        !st)
      return st;
    if (auto st = out->close(); !st) return st;
    return staged->commit();
  }

  SyncedEmitter synced(app, &*out);
  state.app = &synced;
  BatchContext ctx{lowered_format,
                   request,
                   state.columns,
                   *out,
                   synced,
                   [&request, &state](const SelectedRowFn& fn) {
                     return measure_all_sources(request, state.columns, fn);
                   },
                   staged->path_text()};
  // Declared after `out`, so it is released first and the output still holds its rows.
  std::unique_ptr<BatchWriter> writer = factory(ctx);
  // Writers that format rows one by one write through `out` alone; small system writes
  // are most of what the ordered stage costs.
  if (!tuning.write_through && writer->make_formatter() != nullptr)
    out->hold_writes(kHeldOutputBytes);
  if (Status st = write_sources(state, *writer, *out, request, tuning); !st) {
    // A held write that fails went wrong before whatever stopped the rows; one that the
    // writer was told of is reported as the writer put it.
    if (!out->failed() || synced.silenced()) {
      if (Status held = out->sync(); !held) return held;
    }
    return st;
  }
  writer.reset();
  if (auto st = out->close(); !st) return st;
  return staged->commit();
}

Status export_batch_task(Emitter& app, BatchExportRequest request) {
  if (request.sourcePaths.empty()) return fail("No source files provided");

  const std::string lowered = lower_format_identifier(request.format);
  const Format format = format_from_identifier(lowered);
  const WriterEntry* entry = format == Format::None ? nullptr : &writer_entry(format);

  const std::filesystem::path destination = path_from_utf8(request.destinationPath);
  for (const std::string& source : request.sourcePaths) {
    if (auto st = refuse_same_file(destination, path_from_utf8(source)); !st) return st;
  }
  return run_batch_frame(app, request, lowered, entry == nullptr ? nullptr : entry->batch);
}

}  // namespace ll::exports
