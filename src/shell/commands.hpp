// The application's command table and the glue of its six commands: argument reading in a
// fixed order, where each body runs, and the single answer. The bodies are passed in, so
// the table runs without the reading and export engines (dispatch.cpp binds the real ones).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cells/emitter.hpp"
#include "cells/json_decode.hpp"
#include "cells/status.hpp"
#include "export/export.hpp"
#include "webview/invocation.hpp"

namespace ll::shell {

using TextRows = std::vector<std::vector<std::string>>;

// What the commands call. Every member must be set; each may be called from any thread.
struct CommandBodies {
  // Runs on a blocking_pool thread.
  std::function<void(Emitter&, const std::string& path)> read_workbook_task;
  // Runs on the command's task_pool worker.
  std::function<std::vector<std::string>(const std::string& path)> scan_directory;

  // Argument decoders of the export records; errors are the reason after "…: ".
  std::function<json_decode::Decoded<exports::ExportOptions>(const nlohmann::json&)>
      export_options_arg;
  std::function<json_decode::Decoded<std::vector<exports::MultiSheetData>>(const nlohmann::json&)>
      sheets_arg;
  std::function<json_decode::Decoded<std::optional<exports::CellStyleRows>>(const nlohmann::json&)>
      cell_styles_arg;

  // Run on a blocking_pool thread.
  std::function<Status(Emitter&, exports::BatchExportRequest)> export_batch_task;
  std::function<Status(Emitter&, exports::SheetsExportRequest)> export_sheets_task;
  // Runs on the command's task_pool worker.
  std::function<Status(const TextRows& data, const std::string& path)> export_excel;
  // Runs inside the dispatcher, on the calling (main) thread.
  std::function<Status(const std::string& path, const std::vector<std::uint8_t>& data)>
      write_pdf_bytes;
};

using Bodies = std::shared_ptr<const CommandBodies>;

// The dispatch table. A name of 10 to 23 bytes that equals one of the six command names
// byte for byte is taken: save_pdf_file is read, run and answered before this returns; the
// others are moved into a detached task_pool task that answers exactly once, from its own
// thread. Any other name is declined: false, with `call` left as it was and unanswered.
// Called on the main thread; the tasks keep `bodies` alive.
[[nodiscard]] bool dispatch_command(webview::Invocation&& call, Bodies bodies);

}  // namespace ll::shell
