// Runs one export described by a JSON job file, for check.py:
//   {"pipeline": "sheets", "format", "destination", "options", "columns", "sheets"}
//   {"pipeline": "batch", "format", "destination", "options", "columns", "sources", "cellStyles"}
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "cells/emitter.hpp"
#include "export/export.hpp"
#include "support/recording_emitter.hpp"

namespace {

using ll::test_support::NullEmitter;

// Runs the one export that a JSON job file describes. The options are decoded first, as both
// pipelines use them; the pipeline name then picks which request is filled, and both branches
// leave their result in one status. An error from decoding or exporting goes to stderr with exit
// code 1, and success prints nothing.
int die(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return die(std::string("usage: ") + argv[0] + " JOB.json");
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, bad syntax gives a discarded value, which the next line tests. A missing
  // key still throws from at().
  const nlohmann::json job = nlohmann::json::parse(text.str(), nullptr, false);
  if (job.is_discarded()) return die("job is not JSON");

  auto options = ll::exports::export_options_arg(job.at("options"));
  if (!options) return die(options.error());
  NullEmitter app;
  ll::Status st;
  // Any name other than "sheets" takes the batch branch.
  if (job.at("pipeline") == "sheets") {
    auto sheets = ll::exports::sheets_arg(job.at("sheets"));
    if (!sheets) return die(sheets.error());
    ll::exports::SheetsExportRequest req;
    req.sheets = std::move(*sheets);
    req.destinationPath = job.at("destination").get<std::string>();
    req.format = job.at("format").get<std::string>();
    req.options = *options;
    req.columnsToInclude = job.at("columns").get<std::vector<std::uint64_t>>();
    st = ll::exports::export_sheets_task(app, std::move(req));
  } else {
    // cellStyles may be left out of a job: the decoder then gets a JSON null. The other keys are
    // required.
    auto styles = ll::exports::cell_styles_arg(job.value("cellStyles", nlohmann::json()));
    if (!styles) return die(styles.error());
    ll::exports::BatchExportRequest req;
    req.sourcePaths = job.at("sources").get<std::vector<std::string>>();
    req.destinationPath = job.at("destination").get<std::string>();
    req.format = job.at("format").get<std::string>();
    req.columns = job.at("columns").get<std::vector<std::uint64_t>>();
    req.options = *options;
    req.cellStyles = std::move(*styles);
    st = ll::exports::export_batch_task(app, std::move(req));
  }
  if (!st) return die(st.error());
  return 0;
}
