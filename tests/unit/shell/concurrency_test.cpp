// Many commands at once through the real dispatcher: 32 reads and 16 exports on different
// files. Each call is answered exactly once, its events name its own file, and what it
// produced equals the same call run alone.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures/xlsx/package_builder.hpp"
#include "shell/dispatch.hpp"
#include "support/slurp.hpp"
#include "support/temp_dir.hpp"
#include "unit/shell/recording_call.hpp"

namespace ll::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CallLog;
using testing::make_call;

using test_support::slurp;
using test_support::TempDir;

// The parts of a workbook that hold its cells (its properties carry the time it was written).
std::string workbook_cells(const fs::path& p) {
  int err = 0;
  zip_t* za = zip_open(p.c_str(), ZIP_RDONLY, &err);
  // The text stands in for the cells, so the caller's search for "<row" fails on a file that
  // cannot be opened.
  if (za == nullptr) return "not a zip";
  std::string out;
  for (const char* name : {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/workbook.xml"}) {
    zip_file_t* f = zip_fopen(za, name, 0);
    // The name is written even if the part is missing, so the output still shows which parts had
    // no content.
    out += std::string(name) + ":";
    if (f == nullptr) continue;
    char buf[4096];
    // zip_fread returns 0 at the end and -1 on an error, and both end the loop.
    for (zip_int64_t n; (n = zip_fread(f, buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<std::size_t>(n));
    zip_fclose(f);
  }
  // Closes the archive without writing anything back to it.
  zip_discard(za);
  return out;
}

// Source i: delimited text for even i, a workbook for odd i; every cell names its file.
std::string make_source(const fs::path& dir, int i) {
  const std::string tag = "f" + std::to_string(i);
  // Each source has its own length, from 20 for i = 0 to 237 for i = 31.
  const int rows = 20 + i * 7;
  if (i % 2 == 0) {
    const fs::path p = dir / (tag + ".csv");
    std::string text = "name,value,tag\n";
    // For i = 2 and r = 3 the line is "f2-r3,6.5,f2": the value is r * i with ".5" appended.
    for (int r = 0; r < rows; ++r)
      text += tag + "-r" + std::to_string(r) + "," + std::to_string(r * i) + ".5," + tag + "\n";
    testing_xlsx::write_file(p.string(), text);
    return p.string();
  }
  const fs::path p = dir / (tag + ".xlsx");
  std::string data = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>name</t></is></c>)"
                     R"(<c r="B1" t="inlineStr"><is><t>value</t></is></c></row>)";
  // Row 1 is the header, so data starts at 2 and rows is the number of the last row. For i = 1
  // that is 27, which leaves 26 data rows.
  for (int r = 2; r <= rows; ++r) {
    const std::string n = std::to_string(r);
    data += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>" + tag + "-r" + n +
            "</t></is></c><c r=\"B" + n + "\"><v>" + std::to_string(r * i) + "</v></c></row>";
  }
  testing_xlsx::WorkbookSpec spec;
  // The second sheet has no rows but still counts: check_call expects two sheet-meta events from
  // each workbook.
  spec.sheets = {{"S" + tag, testing_xlsx::sheet_xml(data)},
                 {"Second", testing_xlsx::sheet_xml("")}};
  EXPECT_TRUE(testing_xlsx::write_package(p.string(), testing_xlsx::workbook_parts(spec)));
  return p.string();
}

struct Call {
  std::string name;
  json args;
  std::string path;  // the file its events must name (reads), or its output (exports)
  // Null until send creates it, so check_call may only follow send.
  std::shared_ptr<CallLog> log;
};

// Even k builds a batch export that reads source, and odd k a preview export that carries its own
// rows and ignores source. As the format follows k % 4, batch exports write csv and tsv, and
// preview exports json and xlsx.
json export_args(int k, const std::string& source, const std::string& out) {
  static const char* kFormats[] = {"csv", "json", "tsv", "xlsx"};
  const std::string format = kFormats[k % 4];
  const json options = {{"skipDuplicates", false},   {"skipEmptyRows", true},
                        {"skipEmptyColumns", false}, {"includeHeader", true},
                        {"freezeHeader", false},     {"autoSizeColumns", true}};
  if (k % 2 == 0) {
    return {{"sourcePaths", {source}}, {"destinationPath", out}, {"format", format},
            {"columns", {0, 1}},       {"options", options},     {"totalRows", 100}};
  }
  // json::array is spelled out because nlohmann would read {{"name", "value"}} as an object with
  // one key.
  json rows = json::array({json::array({"name", "value"})});
  // The texts contain k, so rows that end up in another export's output can be told apart: k = 5
  // gives 35 rows, from "e5-0" to "e5-34".
  for (int r = 0; r < 30 + k; ++r)
    rows.push_back(
        json::array({"e" + std::to_string(k) + "-" + std::to_string(r), std::to_string(r)}));
  json sheet = {{"name", "E" + std::to_string(k)},
                {"is_active", true},
                {"rows", rows},
                {"cellStyles", nullptr}};
  return {{"sheets", json::array({sheet})},
          {"destinationPath", out},
          {"format", format},
          {"options", options},
          {"columnsToInclude", {0, 1}}};
}

std::vector<Call> make_calls(const std::vector<std::string>& sources, const fs::path& out_dir) {
  // The order must match kFormats in export_args, since both are indexed by k % 4.
  static const char* kExtensions[] = {".csv", ".json", ".tsv", ".xlsx"};
  std::vector<Call> calls;
  // The reads come first, in source order, followed by the 16 exports. The final comparison pairs
  // two such lists by index and relies on this fixed order.
  for (const std::string& s : sources) calls.push_back({"read_excel", {{"path", s}}, s, nullptr});
  for (int k = 0; k < 16; ++k) {
    const std::string out = (out_dir / ("out" + std::to_string(k) + kExtensions[k % 4])).string();
    const std::string name = k % 2 == 0 ? "export_batch_data" : "export_preview_data";
    calls.push_back(
        {name, export_args(k, sources[static_cast<std::size_t>(k)], out), out, nullptr});
  }
  return calls;
}

void send(Call& c) {
  c.log = std::make_shared<CallLog>();
  ASSERT_TRUE(invoke_handler(make_call(c.name, c.args, c.log)));
}

// The call's trace with its own paths replaced, so that two runs into different folders compare.
std::vector<std::string> normalised_trace(const Call& c, const fs::path& dir) {
  std::vector<std::string> out;
  // Dumping the folder as JSON gives it the same quotes and escapes that a path has inside an
  // event's payload, so the search also works where separators are backslashes.
  std::string quoted_dir = json(dir.string()).dump();
  quoted_dir.pop_back();  // keep the opening quote: "<dir>
  for (std::string t : c.log->trace) {
    // Only the folder is replaced, so "<dir>/out3.xlsx" still tells which file the event named.
    for (std::size_t at; (at = t.find(quoted_dir)) != std::string::npos;)
      t.replace(at, quoted_dir.size(), "\"<dir>");
    out.push_back(std::move(t));
  }
  return out;
}

void check_call(const Call& c) {
  ASSERT_TRUE(c.log->wait_released()) << c.path;
  std::lock_guard lock(c.log->mutex);
  ASSERT_EQ(c.log->answers.size(), 1u) << c.path;
  EXPECT_TRUE(c.log->answers[0].resolved) << c.path << ": " << c.log->answers[0].text;
  // The loop below needs at least one entry, as does back() on the next line.
  ASSERT_FALSE(c.log->trace.empty());
  EXPECT_EQ(c.log->trace.back(), "answer") << c.path;
  if (c.name != "read_excel") return;
  // sheet-meta, sheet-chunk per sheet, then file-done: each naming this file.
  std::size_t metas = 0, chunks = 0, done = 0;
  // Stops before the last entry, which is the answer and has no payload. Adding 1 to i avoids
  // subtracting from an unsigned size.
  for (std::size_t i = 0; i + 1 < c.log->trace.size(); ++i) {
    const std::string& t = c.log->trace[i];
    // "event " takes 6 characters, so the name starts there and ends at the next space. In "event
    // file-done ..." that space is at 15, and the 9 characters between are the name; later spaces
    // belong to the payload.
    const std::size_t space = t.find(' ', 6);
    ASSERT_NE(space, std::string::npos) << t;
    const std::string event = t.substr(6, space - 6);
    const json payload = json::parse(t.substr(space + 1));
    if (event == "file-done") {
      ++done;
      EXPECT_EQ(payload, c.path);
      // In a trace of n entries the answer is at n - 1, so file-done has to be at n - 2.
      EXPECT_EQ(i + 2, c.log->trace.size()) << "file-done is the last event";
      continue;
    }
    ASSERT_TRUE(event == "sheet-meta" || event == "sheet-chunk") << t.substr(0, 200);
    (event == "sheet-meta" ? metas : chunks) += 1;
    EXPECT_EQ(payload.at("file_path"), c.path) << "event of another file in " << c.path;
  }
  EXPECT_EQ(done, 1u) << c.path;
  // One chunk per sheet is expected, even for the empty second sheet of a workbook.
  EXPECT_EQ(metas, chunks) << c.path;
  EXPECT_EQ(metas, c.path.ends_with(".csv") ? 1u : 2u) << c.path;
}

TEST(Concurrency, ReadsAndExportsAtOnceMatchTheSameCallsAlone) {
  TempDir dir("concurrency");
  fs::create_directories(dir.path() / "src");
  fs::create_directories(dir.path() / "together");
  fs::create_directories(dir.path() / "alone");
  std::vector<std::string> sources;
  for (int i = 0; i < 32; ++i) sources.push_back(make_source(dir.path() / "src", i));

  std::vector<Call> together = make_calls(sources, dir.path() / "together");
  ASSERT_EQ(together.size(), 48u);
  for (Call& c : together) send(c);  // every call taken before any is waited for
  for (const Call& c : together) check_call(c);

  // The same sources are read again, but the outputs go to another folder, so the first run's
  // files are still there to compare.
  std::vector<Call> alone = make_calls(sources, dir.path() / "alone");
  for (Call& c : alone) {
    send(c);
    // Waits for this call before the next is sent, which is what makes the second run one at a
    // time.
    check_call(c);
  }

  for (std::size_t i = 0; i < together.size(); ++i) {
    const Call& a = together[i];
    const Call& b = alone[i];
    if (a.name == "read_excel") {
      // Both runs read the same source files, so these traces must match without replacing any
      // path.
      EXPECT_EQ(a.log->trace, b.log->trace) << a.path;
      continue;
    }
    // Exports: the same events (progress) and the same bytes.
    EXPECT_EQ(normalised_trace(a, dir.path() / "together"),
              normalised_trace(b, dir.path() / "alone"))
        << a.path;
    const std::string bytes = slurp(a.path);
    EXPECT_FALSE(bytes.empty()) << a.path;
    if (a.path.ends_with(".xlsx")) {
      const std::string cells = workbook_cells(a.path);
      // Without this, two files that both failed to open would give equal texts and pass the
      // comparison.
      EXPECT_NE(cells.find("<row"), std::string::npos) << a.path;
      EXPECT_EQ(cells, workbook_cells(b.path)) << a.path;
    } else {
      EXPECT_EQ(bytes, slurp(b.path)) << a.path;
    }
  }
}

}  // namespace
}  // namespace ll::shell
