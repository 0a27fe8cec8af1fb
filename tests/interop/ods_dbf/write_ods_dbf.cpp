// Writes the ODS and DBF files that check.py reads back, through both export pipelines, and
// result.json with the events and errors the exports gave.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cells/cells.hpp"
#include "export/export.hpp"
#include "support/recording_emitter.hpp"

namespace {

using namespace ll::exports;

using Recorder = ll::test_support::RecordingEmitter;

// Runs a fixed series of ODS and DBF exports into one directory and sums up their outcome in
// result.json. In-memory sheets go through the sheets pipeline; CSV files written here first go
// through the batch pipeline, with an emitter that records its events. Both helpers turn a status
// into a text that is empty on success, and main gathers the non-empty ones. A failed export does
// not change the exit code, so a reader has to look at the JSON to learn of it.
void write(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the file is complete before an
  // export opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

MultiSheetData sheet(std::string name, std::vector<std::vector<std::string>> rows) {
  MultiSheetData s;
  s.name = std::move(name);
  s.rows = std::move(rows);
  return s;
}

constexpr ExportOptions kOptions{false, true, false, true, false, true};

std::string sheets_export(const std::string& path, std::vector<MultiSheetData> sheets) {
  SheetsExportRequest req;
  req.sheets = std::move(sheets);
  req.destinationPath = path;
  // The format is the text after the last dot, so "x/sheets.ods" gives "ods". The path needs an
  // extension: without a dot in it, the position wraps to 0 and the whole path becomes the format.
  req.format = path.substr(path.rfind('.') + 1);
  req.options = kOptions;
  Recorder app;
  auto st = export_sheets_task(app, std::move(req));
  return st ? "" : st.error();
}

std::string batch_export(const std::string& path, std::vector<std::string> sources, bool header,
                         Recorder& app) {
  BatchExportRequest req;
  req.sourcePaths = std::move(sources);
  req.destinationPath = path;
  req.format = path.substr(path.rfind('.') + 1);
  req.options = kOptions;
  // The header switch is set after the shared options are copied in, so it overrides them for this
  // request only.
  req.options.includeHeader = header;
  auto st = export_batch_task(app, std::move(req));
  return st ? "" : st.error();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::string fits = std::string(253, 'a') + "é";  // 255 bytes
  const std::string cut = std::string(254, 'b') + "é";   // 256 bytes: é would be split
  std::vector<std::string> errors;
  // Keeps failures only, each prefixed with its file name; an empty text means success and adds
  // nothing.
  const auto note = [&](const std::string& what, const std::string& error) {
    if (!error.empty()) errors.push_back(what + ": " + error);
  };

  // The literal with the control character is written in two pieces because a hex escape takes
  // every hex digit after it: in one piece, the "c" of "char" would become part of the escape.
  note("sheets.ods", sheets_export(dir + "/sheets.ods",
                                   {sheet("Données € 1", {{"name", "amount", "flag"},
                                                          {"Zoë", "007", "TRUE"},
                                                          {"  two  spaces ", "1e3", ""},
                                                          {"tab\there", "-2.5", "x"},
                                                          {"line1\nline2", "inf", "nan"},
                                                          {"ctl\x01"
                                                           "char",
                                                           "1e400", "<&>\""}}),
                                    sheet("Second", {{"k"}, {"日本語"}}), sheet("Empty", {})}));

  write(dir + "/a.csv", "id,text\n1,héllo\n2,\"a  b\"\n");
  write(dir + "/b.csv", "id,text\n3,\"x\ny\"\n4,\"\ttab\"\n");
  write(dir + "/header_only.csv", "id,text\n");
  // Shared by the next two exports, so the ods_warnings count is the sum over batch.ods and
  // empty.ods.
  Recorder ods_app;
  note("batch.ods",
       batch_export(dir + "/batch.ods", {dir + "/a.csv", dir + "/b.csv"}, true, ods_app));
  note("empty.ods", batch_export(dir + "/empty.ods", {dir + "/header_only.csv"}, false, ods_app));

  note("sheets.dbf",
       sheets_export(dir + "/sheets.dbf", {sheet("one", {{"a", "bb"}, {"Zürich", "€"}}),
                                           sheet("two", {{"  lead", "2", fits, cut}})}));
  note("none.dbf", sheets_export(dir + "/none.dbf", {sheet("one", {})}));

  write(dir + "/long.csv", "h,g\n" + cut + "," + cut + "\n" + fits + ",1.5\n");
  Recorder dbf_app;
  note("batch.dbf", batch_export(dir + "/batch.dbf", {dir + "/long.csv"}, true, dbf_app));
  std::string wide_header, wide_row;
  // Builds 2047 columns, h0 to h2046, with a row of as many "v" fields; the comma goes before
  // every field but the first.
  for (int i = 0; i < 2047; ++i) {
    wide_header += (i ? ",h" : "h") + std::to_string(i);
    wide_row += i ? ",v" : "v";
  }
  write(dir + "/wide.csv", wide_header + "\n" + wide_row + "\n");
  Recorder wide_app;
  // Kept apart from the noted errors and written under its own key, where an empty string means
  // the export succeeded.
  const std::string wide_error =
      batch_export(dir + "/wide.dbf", {dir + "/wide.csv"}, true, wide_app);

  std::string json = "{\"errors\":[";
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (i) json += ',';
    ll::cells::append_json_string(json, errors[i]);
  }
  json += "],\"batch_dbf_warnings\":[";
  const std::vector<std::string> dbf_warnings = dbf_app.payloads("log-message");
  for (std::size_t i = 0; i < dbf_warnings.size(); ++i) {
    if (i) json += ',';
    // Payloads are already JSON and go in as they are; the error texts above are plain and need
    // quoting and escaping.
    json += dbf_warnings[i];
  }
  json += "],\"ods_warnings\":" + std::to_string(ods_app.payloads("log-message").size()) +
          ",\"wide_error\":";
  ll::cells::append_json_string(json, wide_error);
  json += "}\n";
  write(dir + "/result.json", json);
  return 0;
}
