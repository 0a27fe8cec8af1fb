// Stand-ins for the reading and export engines: they record what the table hands them and
// answer as a test sets them up.
#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/commands.hpp"

namespace ll::shell::testing {

// Shared by the test and the bodies, which may run on other threads. It can collect several calls
// in a row: ran grows, while the other fields keep the latest value.
struct Received {
  std::mutex mutex;
  std::vector<std::string> ran;  // body names, in the order they ran
  // Stays empty until the body runs, so a test can tell a call that never got there from one that
  // brought empty values.
  std::optional<exports::BatchExportRequest> batch;
  std::optional<exports::SheetsExportRequest> sheets;
  TextRows excel_data;
  std::string path;
  std::vector<std::uint8_t> pdf_bytes;

  // Takes the mutex itself and lets it go on return. A body must call it before locking, because
  // std::mutex cannot be locked twice by the same thread.
  void note(const char* body) {
    std::lock_guard lock(mutex);
    ran.emplace_back(body);
  }
};

// Decoders simple enough to leave the table's own reading visible: options must be an
// object, sheets an array, cell styles null or an array.
inline CommandBodies fake_bodies(const std::shared_ptr<Received>& got) {
  // The recording lambdas hold got by value, so the Received lives as long as any copy of the
  // bodies does.
  CommandBodies b;
  b.read_workbook_task = [got](Emitter& app, const std::string& path) {
    got->note("read_workbook_task");
    // The payload is put together by hand as a JSON string, which holds for paths without quotes,
    // backslashes or control characters.
    app.emit("file-done", "\"" + path + "\"");
  };
  b.scan_directory = [got](const std::string& path) {
    got->note("scan_directory");
    return std::vector<std::string>{path + "/a.csv"};
  };
  b.export_options_arg =
      [](const nlohmann::json& v) -> json_decode::Decoded<exports::ExportOptions> {
    // Any object passes, even an empty one, and its fields are not read: the result is always a
    // default ExportOptions.
    if (!v.is_object())
      return std::unexpected(json_decode::invalid_type(v, "struct ExportOptions"));
    return exports::ExportOptions{};
  };
  b.sheets_arg =
      [](const nlohmann::json& v) -> json_decode::Decoded<std::vector<exports::MultiSheetData>> {
    if (!v.is_array()) return std::unexpected(json_decode::invalid_type(v, "a sequence"));
    // Only the number of elements is carried over; the elements themselves are neither checked nor
    // copied.
    return std::vector<exports::MultiSheetData>(v.size());
  };
  b.cell_styles_arg =
      [](const nlohmann::json& v) -> json_decode::Decoded<std::optional<exports::CellStyleRows>> {
    // Null becomes an empty optional, while an empty array becomes a present value with zero rows.
    if (v.is_null()) return std::optional<exports::CellStyleRows>();
    if (!v.is_array()) return std::unexpected(json_decode::invalid_type(v, "a sequence"));
    return std::optional<exports::CellStyleRows>(exports::CellStyleRows(v.size()));
  };
  b.export_batch_task = [got](Emitter& app, exports::BatchExportRequest r) -> Status {
    got->note("export_batch_task");
    // Sent before the body returns, which lets tests check that events come ahead of the answer,
    // and before the lock, so the mutex is not held during the emit.
    app.emit("export-progress", "{}");
    std::lock_guard lock(got->mutex);
    got->batch = std::move(r);
    return {};
  };
  b.export_sheets_task = [got](Emitter& app, exports::SheetsExportRequest r) -> Status {
    got->note("export_sheets_task");
    app.emit("export-progress", "{}");
    std::lock_guard lock(got->mutex);
    got->sheets = std::move(r);
    return {};
  };
  b.export_excel = [got](const TextRows& data, const std::string& path) -> Status {
    got->note("export_excel");
    std::lock_guard lock(got->mutex);
    got->excel_data = data;
    // write_pdf_bytes stores into the same field, so path belongs to whichever of the two bodies
    // ran last.
    got->path = path;
    return {};
  };
  b.write_pdf_bytes = [got](const std::string& path,
                            const std::vector<std::uint8_t>& data) -> Status {
    got->note("write_pdf_bytes");
    std::lock_guard lock(got->mutex);
    got->path = path;
    got->pdf_bytes = data;
    return {};
  };
  return b;
}

// Arguments with which each command of the table gets through argument reading.
inline nlohmann::json valid_args(std::string_view command) {
  using nlohmann::json;
  if (command == "read_excel" || command == "scan_directory") return {{"path", "/in/book.xlsx"}};
  if (command == "export_excel")
    return {{"data", json::array({json::array({"a", "b"}), json::array({"c"})})},
            {"path", "/out/x.xlsx"}};
  if (command == "save_pdf_file") return {{"path", "/out/x.pdf"}, {"data", {37, 80, 68, 70}}};
  if (command == "export_batch_data") {
    return {{"sourcePaths", {"/in/a.csv"}},
            {"destinationPath", "/out/x.csv"},
            {"format", "csv"},
            {"columns", {0, 2}},
            {"options", json::object()},
            {"totalRows", 10}};
  }
  if (command == "export_preview_data") {
    // Lists that may be empty are written as json::array(), because braces with nothing in them
    // would not give an array.
    return {{"sheets", json::array({json::object()})},
            {"destinationPath", "/out/x.csv"},
            {"format", "csv"},
            {"options", json::object()},
            {"columnsToInclude", json::array()}};
  }
  // Any other name gets an empty object, with no failure to point out a misspelt command.
  return json::object();
}

}  // namespace ll::shell::testing
