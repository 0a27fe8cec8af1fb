// Each command's JSON object through the command table's argument reading, with the real
// export decoders and bodies that do nothing: every call is answered exactly once, and a
// refusal is one line of UTF-8. The first byte picks the command, the rest is the JSON text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cells/text.hpp"
#include "export/export.hpp"
#include "shell/commands.hpp"
#include "unit/shell/recording_call.hpp"

namespace {

using nlohmann::json;
using namespace ll;

shell::Bodies decoding_bodies() {
  static const shell::Bodies bodies =
      std::make_shared<const shell::CommandBodies>(shell::CommandBodies{
          .read_workbook_task = [](Emitter&, const std::string&) {},
          .scan_directory = [](const std::string&) { return std::vector<std::string>{}; },
          .export_options_arg = &exports::export_options_arg,
          .sheets_arg = &exports::sheets_arg,
          .cell_styles_arg = &exports::cell_styles_arg,
          .export_batch_task = [](Emitter&, exports::BatchExportRequest) -> Status { return {}; },
          .export_sheets_task = [](Emitter&, exports::SheetsExportRequest) -> Status { return {}; },
          .export_excel = [](const shell::TextRows&, const std::string&) -> Status { return {}; },
          .write_pdf_bytes = [](const std::string&, const std::vector<std::uint8_t>&) -> Status {
            return {};
          },
      });
  return bodies;
}

constexpr const char* kCommands[] = {"read_excel",     "export_excel",      "save_pdf_file",
                                     "scan_directory", "export_batch_data", "export_preview_data"};

// An error text the page shows: one line of UTF-8.
void check_text(const std::string& text) {
  if (text.empty() || text.find('\n') != std::string::npos || !cells::is_valid_utf8(text))
    std::abort();
}

template <class T>
void check_decoded(const json_decode::Decoded<T>& d) {
  if (!d) check_text(d.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  json args = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return 0;

  // The decoders on the value itself, whatever its shape.
  check_decoded(exports::export_options_arg(args));
  check_decoded(exports::sheets_arg(args));
  check_decoded(exports::cell_styles_arg(args));
  if (args.is_object()) {
    check_decoded(exports::export_options_from_object(args));
    check_decoded(exports::multi_sheet_data_from_object(args));
  } else if (args.is_array()) {
    check_decoded(exports::export_options_from_array(args));
    check_decoded(exports::multi_sheet_data_from_array(args));
  }

  auto log = std::make_shared<shell::testing::CallLog>();
  webview::Invocation call;
  call.name = kCommands[data[0] % 6];
  call.args = std::move(args);
  call.window_label = "main";
  call.app = std::make_shared<shell::testing::RecordingApp>(log);
  call.reply = std::make_unique<shell::testing::RecordingResponder>(log);
  if (!shell::dispatch_command(std::move(call), decoding_bodies())) std::abort();
  if (!log->wait_released()) std::abort();
  if (log->answers.size() != 1) std::abort();
  const auto& answer = log->answers[0];
  if (!answer.resolved) check_text(answer.text);
  return 0;
}
