#include "shell/dispatch.hpp"

#include <memory>
#include <utility>

#include "export/export.hpp"
#include "reading/reading.hpp"
#include "shell/commands.hpp"

// Kept apart from commands.cpp: this file alone ties the table to the reading and export
// engines, so the table links without them.
namespace ll::shell {
namespace {

Bodies engine_bodies() {
  // Immutable after first use: plain function references, nothing shared that changes.
  static const Bodies bodies = std::make_shared<const CommandBodies>(CommandBodies{
      .read_workbook_task = &reading::read_workbook_task,
      .scan_directory = &reading::scan_directory,
      .export_options_arg = &exports::export_options_arg,
      .sheets_arg = &exports::sheets_arg,
      .cell_styles_arg = &exports::cell_styles_arg,
      .export_batch_task = &exports::export_batch_task,
      .export_sheets_task = &exports::export_sheets_task,
      .export_excel = &exports::export_excel,
      .write_pdf_bytes = &exports::write_pdf_bytes,
  });
  return bodies;
}

}  // namespace

bool invoke_handler(webview::Invocation&& call) {
  return dispatch_command(std::move(call), engine_bodies());
}

bool invoke_handler_shim(webview::Invocation&& call) { return invoke_handler(std::move(call)); }

}  // namespace ll::shell
