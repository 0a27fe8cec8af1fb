// Runs one export_preview_data request read from a JSON file, as the command decodes it.
#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "export/export.hpp"
#include "support/recording_emitter.hpp"

namespace {

using ll::test_support::NullEmitter;

// Replays one sheets export from a JSON request file and reports the outcome through the exit
// code. The sheets and options pass through the library's own argument decoders, and a decoder or
// export error is printed and ends the run with 1.
int refuse(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s REQUEST.json\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json args = nlohmann::json::parse(text.str());

  ll::exports::SheetsExportRequest request;
  auto sheets = ll::exports::sheets_arg(args.at("sheets"));
  if (!sheets) return refuse("sheets: " + sheets.error());
  auto options = ll::exports::export_options_arg(args.at("options"));
  if (!options) return refuse("options: " + options.error());
  // Both decoders were checked above, so the results hold values here; the sheets are moved, not
  // copied, because nothing below needs them.
  request.sheets = std::move(*sheets);
  request.options = *options;
  request.destinationPath = args.at("destinationPath").get<std::string>();
  request.format = args.at("format").get<std::string>();
  request.sourcePath = args.at("sourcePath").get<std::string>();
  NullEmitter app;
  auto st = ll::exports::export_sheets_task(app, std::move(request));
  if (!st) return refuse(st.error());
  return 0;
}
