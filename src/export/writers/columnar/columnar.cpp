/*
 * Builds one table from exported rows and writes it as a Parquet or Arrow IPC file. The batch
 * writer gathers rows call by call and does the rest in finish(); the multi-sheet path measures
 * the sheets first and feeds in their kept rows in a second pass. Both fill a TableBuilder, whose
 * finish() reports bad values, and end in write_table_file, which checks the limits, creates the
 * file, writes it and closes it, in that order.
 */
#include "export/writers/columnar/columnar.hpp"

#include <algorithm>
#include <utility>

#include "export/output.hpp"
#include "export/writers/columnar/arrow_ipc.hpp"
#include "export/writers/columnar/parquet.hpp"

namespace ll::exports::columnar {

// ---- Files ---------------------------------------------------------------------------

namespace {

// Borrows the output, which must outlive the sink.
class OutputSink final : public ByteSink {
 public:
  explicit OutputSink(BufferedOutput& out) : out_(out) {}
  [[nodiscard]] Status write(std::string_view bytes) override { return out_.write(bytes); }

 private:
  BufferedOutput& out_;
};

}  // namespace

Status check_limits(const Table& table, FileFormat format) {
  return format == FileFormat::Parquet ? parquet::check_parquet_limits(table)
                                       : arrow_ipc::check_arrow_limits(table);
}

Status write_table_file(const Table& table, FileFormat format, const std::string& path) {
  if (table.empty()) return {};
  // Has to come before create(), which replaces the file at `path`: a refused table leaves an
  // existing file as it was.
  if (auto ok = check_limits(table, format); !ok) return ok;
  auto out = BufferedOutput::create(path_from_utf8(path));
  if (!out) return fail(std::move(out.error()));
  OutputSink sink(*out);
  auto written = format == FileFormat::Parquet ? parquet::write_parquet(table, sink)
                                               : arrow_ipc::write_arrow_ipc(table, sink);
  if (!written) return written;
  return out->close();
}

}  // namespace ll::exports::columnar

// ---- The two pipelines ------------------------------------------------------------------

namespace ll::exports {

namespace {

class ColumnarBatchWriter final : public BatchWriter {
 public:
  ColumnarBatchWriter(BatchContext& ctx, columnar::FileFormat format)
      : ctx_(ctx), format_(format) {}

  Status row(std::string_view, std::span<const cells::JsonCell> cells) override {
    rows_.append_row(cells);
    return {};
  }

  Status finish() override {
    // rows_.finish() resets the row count, so a second call would stop here and write nothing.
    if (rows_.rows() == 0) return {};
    auto table = rows_.finish();
    if (!table) return fail(std::move(table.error()));
    return columnar::write_table_file(*table, format_, std::string(ctx_.output_path));
  }

 private:
  BatchContext& ctx_;
  columnar::FileFormat format_;
  columnar::TableBuilder rows_;
};

Status write_columnar_sheets(SheetsContext& ctx, columnar::FileFormat format) {
  std::uint64_t count = 0;
  // The widest kept row sets the width for all: with sheets 3 and 5 cells wide, a 3-cell row gets
  // two empty texts, not nulls, in the last columns.
  std::size_t width = 0;
  for (const SheetRows& sheet : ctx.sheets) {
    count += sheet.kept_rows;
    width = std::max(width, sheet.widest);
  }
  if (count == 0) return {};
  ctx.progress.report(static_cast<std::uint32_t>(count));

  columnar::TableBuilder rows;
  for (const SheetRows& sheet : ctx.sheets) {
    auto visited = sheet.for_each_kept([&](const KeptRow& row) -> Status {
      rows.append_text_row(row.cells, width);
      return {};
    });
    if (!visited) return visited;
  }
  // Only text went in, so the one error left is a text too long for a 32-bit length.
  auto table = rows.finish();
  if (!table) return fail(std::move(table.error()));
  return columnar::write_table_file(*table, format, std::string(ctx.output_path));
}

}  // namespace

std::unique_ptr<BatchWriter> make_parquet_batch_writer(BatchContext& ctx) {
  return std::make_unique<ColumnarBatchWriter>(ctx, columnar::FileFormat::Parquet);
}

std::unique_ptr<BatchWriter> make_arrow_batch_writer(BatchContext& ctx) {
  return std::make_unique<ColumnarBatchWriter>(ctx, columnar::FileFormat::ArrowIpc);
}

Status write_parquet_sheets(SheetsContext& ctx) {
  return write_columnar_sheets(ctx, columnar::FileFormat::Parquet);
}

Status write_arrow_sheets(SheetsContext& ctx) {
  return write_columnar_sheets(ctx, columnar::FileFormat::ArrowIpc);
}

}  // namespace ll::exports
