// Hostile inputs, one table: each case makes its files, runs one command body in a child
// process under a memory bound and a deadline, and must end with a one-line error or a
// correct output, never a crash or a hang, leaving earlier good files as the command's
// contract says. The outcome line of every case is printed, for the reliability report.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/export.hpp"
#include "fixtures/xlsx/package_builder.hpp"
#include "hostile/child.hpp"
#include "hostile/zip_writer.hpp"
#include "reading/reading.hpp"
#include "support/recording_emitter.hpp"
#include "support/slurp.hpp"
#include "support/temp_dir.hpp"

namespace ll::hostile {
namespace {

namespace fs = std::filesystem;
using testing_xlsx::kMainNs;

// The constant is 64 bits wide so that products such as 4096 * kMiB, which is 4 GiB, keep their
// full value instead of overflowing int.
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// ---- files -------------------------------------------------------------------------------

using test_support::slurp;
void spit(const fs::path& p, std::string_view bytes) {
  testing_xlsx::write_file(p.string(), bytes);
}

// Leaves sheetData open on purpose. The caller adds rows or a repeated filler and then ends the
// part with kWorksheetClose, so a huge sheet can be described as a short head, one repeated block
// and a short tail.
std::string worksheet_open() {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") + kMainNs +
         "\"><sheetData>";
}
const std::string kWorksheetClose = "</sheetData></worksheet>";

// A workbook whose parts are `spec`'s, with `big` (if named) replacing or adding a part.
bool write_book(const fs::path& p, const testing_xlsx::WorkbookSpec& spec, ZipEntry big = {}) {
  std::vector<ZipEntry> entries;
  for (const testing_xlsx::Part& part : testing_xlsx::workbook_parts(spec)) {
    // A part with the same name as `big` gives way to it, so the package never holds both. With
    // the default, unnamed `big`, the spec's parts are written as they are.
    if (part.name == big.name) continue;
    // The fields after the name are a head, a block, how often the block repeats, and a tail. An
    // ordinary part is all head, with an empty block repeated zero times.
    entries.push_back({part.name, part.content, "", 0, ""});
  }
  if (!big.name.empty()) entries.push_back(std::move(big));
  return write_zip(p.string(), entries);
}

// Cases that replace the sheet's part through write_book pass an empty string here, since this
// content is then dropped.
testing_xlsx::WorkbookSpec one_sheet(std::string sheet_data) {
  testing_xlsx::WorkbookSpec spec;
  spec.sheets = {{"Sheet1", testing_xlsx::sheet_xml(sheet_data)}};
  return spec;
}

// Each field costs its text plus one byte, a comma or the final newline, so a line is exactly
// fields * (cell.size() + 1) bytes. csv_row(3, "7") gives "7,7,7\n", 6 bytes. The expected output
// sizes below rely on this.
std::string csv_row(std::size_t fields, std::string_view cell) {
  std::string row;
  row.reserve(fields * (cell.size() + 1));
  for (std::size_t i = 0; i < fields; ++i) {
    if (i > 0) row += ',';
    row += cell;
  }
  return row + "\n";
}

// Column letters are base 26 without a zero digit, hence the n - 1 in both the remainder and the
// division. Index 16383 starts with n = 16384: remainder 3 gives D, then n = 630 gives F, then n =
// 24 gives X, so the name is XFD. Index 16384 gives XFE.
std::string column_name(std::uint32_t index) {  // 0 -> A
  std::string s;
  for (std::uint32_t n = index + 1; n > 0; n = (n - 1) / 26)
    s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
  return s;
}

// Names of a zip's entries that climb out of its root.
std::string climbing_entries(const fs::path& p) {
  int err = 0;
  zip_t* za = zip_open(p.c_str(), ZIP_RDONLY, &err);
  // This text lands after "climbing:" in the outcome, so an output that cannot be opened as a zip
  // fails the pattern just as a bad name does.
  if (za == nullptr) return " not a zip";
  std::string out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    const std::string name = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
    // Catches absolute names, names that start by climbing, and names that climb further along,
    // such as "xl/../../x". Each hit is added after a space, so an empty result means no such name
    // was found.
    if (name.starts_with("/") || name.starts_with("../") || name.find("/../") != std::string::npos)
      out += " " + name;
  }
  // The archive was only read, so it is discarded rather than closed with a commit.
  zip_discard(za);
  return out;
}

// ---- running the command bodies ----------------------------------------------------------

using Recorder = test_support::RecordingEmitter;

// read_excel's body: "error: <excel-error text>" or "ok: <sheet>=<total_rows> … chunk=<bytes>".
std::string read_outcome(const fs::path& path,
                         const std::function<void(std::string_view)>& hook = {},
                         std::string_view must_not_contain = {}) {
  // The recorder keeps the events for the checks below, and the hook is called with event names
  // while the command runs. That is how a case can change its source file in the middle of a read.
  Recorder rec;
  rec.hook = hook;
  reading::read_workbook_task(rec, path.string());
  // A read has to finish with exactly one of these two events in last place. Anything else becomes
  // a "bad:" outcome, which none of the patterns in the table accept.
  if (rec.events.empty() ||
      (rec.events.back().name != "file-done" && rec.events.back().name != "excel-error"))
    return "bad: no final event";
  std::string out = "ok:";
  std::size_t chunk_bytes = 0;
  bool leaked = false;
  for (const test_support::Event& e : rec.events) {
    if (!must_not_contain.empty() && e.payload.find(must_not_contain) != std::string::npos)
      leaked = true;
    // Each sheet-meta event adds its own " rows=" entry, so a workbook with two readable sheets
    // gives two of them, and a sheet that was left out is seen by its missing entry.
    if (e.name == "sheet-meta") {
      const std::string key = "\"total_rows\":";
      const std::size_t at = e.payload.find(key) + key.size();
      out += " rows=" + e.payload.substr(at, e.payload.find('}', at) - at);
    } else if (e.name == "sheet-chunk") {
      chunk_bytes += e.payload.size();
    } else if (e.name == "excel-error") {
      // Replaces what was gathered so far: a read that ends in an error reports only the error.
      // Dropping the first and last character removes the quotes, while JSON escapes inside the
      // text stay as they are.
      out = "error: " + e.payload.substr(1, e.payload.size() - 2);  // a JSON string
    }
  }
  if (out.starts_with("ok")) out += " chunk_bytes=" + std::to_string(chunk_bytes);
  // Added last, so an "ok" pattern that ends in digits no longer matches the whole outcome once
  // the forbidden text has turned up in any event's payload.
  if (leaked) out += " LEAKED";
  return out;
}

// Empty rows are kept and column sizing is off, so the output of an export follows from the rows
// of its source alone.
exports::ExportOptions plain_options() {
  exports::ExportOptions o;
  o.skipEmptyRows = false;
  o.autoSizeColumns = false;
  return o;
}

std::string status_outcome(const Status& st) { return st ? "ok" : "error: " + st.error(); }

std::string export_outcome(const fs::path& source, const fs::path& dest, std::string format,
                           const std::function<void(std::string_view)>& hook = {}) {
  // Works like read_outcome, but the result comes from the returned status rather than from the
  // events. The recorder is here for the hook, which the cases that truncate or delete the source
  // use.
  Recorder rec;
  rec.hook = hook;
  exports::BatchExportRequest r;
  r.sourcePaths = {source.string()};
  r.destinationPath = dest.string();
  r.format = std::move(format);
  r.options = plain_options();
  r.totalRows = 1000;
  std::string out = status_outcome(exports::export_batch_task(rec, std::move(r)));
  std::error_code ec;
  // The size is added only after a successful export. It lets a pattern tell a complete output
  // from one that was cut short.
  if (out == "ok") out += " size=" + std::to_string(fs::file_size(dest, ec));
  return out;
}

// Makes `dir` a fresh mount in the child's own namespace; false when the system refuses.
bool mount_tmpfs(const fs::path& dir, const char* options, unsigned long flags = 0) {
  // The order matters. The child first gets its own mount namespace, then marks every mount
  // private so that nothing spreads back to the parent's, and only then mounts the tmpfs. The
  // mount vanishes with the child, so files written into it can be checked only inside the child,
  // not in `after`.
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("tmpfs", dir.c_str(), "tmpfs", flags, options) == 0;
}

// ---- the table ---------------------------------------------------------------------------

struct Case {
  // Also becomes the test's name in GoogleTest, so it must be unique in the table and made of
  // letters, digits and underscores.
  const char* name;
  // Bound on the peak resident size; with room for threads, on the address space too.
  std::uint64_t memory;
  // Makes the case's files (parent side).
  std::function<void(const fs::path& dir)> setup;
  // The command, run in the child: its outcome line.
  std::function<std::string(const fs::path& dir)> run;
  // The match covers the whole outcome, not a part of it, so any extra suffix such as " LEAKED" or
  // a second result has to be allowed for explicitly. Where two behaviours are both acceptable,
  // the pattern lists them as alternatives.
  const char* expected;  // ECMAScript pattern the whole outcome must match
  // After the child: "" when the files left are as the contract says, else what is wrong.
  std::function<std::string(const fs::path& dir)> after = {};
  // In seconds of wall time. When it runs out the child is killed and the case fails with
  // "timeout".
  int deadline_seconds = 120;
};

// Stands only in a file outside the workbook. If it appears in an event or an exported file, the
// reader has followed the external entity.
const std::string kSecret = "TOP-SECRET-7f3a";

// Each entity is ten references to the one before it, so l1 holds 10 copies of l0's text, l2 holds
// 100, and l9 holds 10^9. The DTD itself stays tiny; the cost arises only in a parser that expands
// the references.
std::string billion_laughs() {
  std::string dtd = "<!DOCTYPE worksheet [<!ENTITY l0 \"lollollollollollollollollollol\">";
  for (int i = 1; i <= 9; ++i) {
    dtd += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) dtd += "&l" + std::to_string(i - 1) + ";";
    dtd += "\">";
  }
  return dtd + "]>";
}

// The DTD goes between the XML declaration and the root element, the one place XML allows it. The
// cell text is inserted without escaping, so a reference such as "&l9;" reaches the parser as a
// reference.
std::string with_dtd(const std::string& dtd, const std::string& cell_text) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + dtd + "<worksheet xmlns=\"" + kMainNs +
         "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + cell_text +
         "</t></is></c></row>" + kWorksheetClose;
}

// Returns text in the form `after` needs: empty when the bytes are the same, otherwise a message
// naming the file.
std::string unchanged(const fs::path& p, const std::string& bytes) {
  return slurp(p) == bytes ? "" : p.string() + " was changed";
}

const std::string kGoodCsv = "id,name\n1,alpha\n2,beta\n";

// Builds the table. Setup and run bodies are stored and called long after this function has
// returned, so they capture its locals (row1, good_book, big_csv) by value; a reference capture
// would dangle. Only the hooks inside a run body capture by reference, since they are used before
// that body ends.
std::vector<Case> cases() {
  std::vector<Case> c;
  const std::string row1 = "<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>";

  // -- zip bombs: a few megabytes that inflate to gigabytes
  c.push_back({"zip_bomb_sheet_whitespace", 512 * kMiB,
               [=](const fs::path& d) {
                 // The block of 4 MiB of spaces repeated 512 times makes 2 GiB of whitespace after
                 // the only row, four times the memory bound. Buffering the whole part would break
                 // the bound; streaming it does not.
                 ZipEntry big{"xl/worksheets/sheet1.xml", worksheet_open() + row1,
                              std::string(4 * kMiB, ' '), 512, kWorksheetClose};
                 ASSERT_TRUE(write_book(d / "bomb.xlsx", one_sheet(""), big));
               },
               [](const fs::path& d) { return read_outcome(d / "bomb.xlsx"); },
               "(ok: rows=1 chunk_bytes=\\d+|error: .+)"});
  c.push_back({"zip_bomb_cell_text", 512 * kMiB,
               [=](const fs::path& d) {
                 // Here the 2 GiB sit inside one cell, so streaming the part is not enough. Either
                 // both commands cope, or the read leaves the sheet out and gives "ok:
                 // chunk_bytes=0" while the export, which needs that sheet, ends with an error.
                 ZipEntry big{"xl/worksheets/sheet1.xml",
                              worksheet_open() + "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>",
                              std::string(4 * kMiB, 'a'), 512,
                              "</t></is></c></row>" + kWorksheetClose};
                 ASSERT_TRUE(write_book(d / "bomb.xlsx", one_sheet(""), big));
               },
               [](const fs::path& d) {
                 return read_outcome(d / "bomb.xlsx") + " | " +
                        export_outcome(d / "bomb.xlsx", d / "out.csv", "csv");
               },
               "(ok: chunk_bytes=0 \\| error: Cannot read sheet .+|ok: rows=1 chunk_bytes=\\d+ \\| "
               "ok size=\\d+)"});
  c.push_back({"zip_bomb_shared_strings", 1024 * kMiB,
               [=](const fs::path& d) {
                 testing_xlsx::WorkbookSpec spec =
                     one_sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>");
                 spec.shared_strings = testing_xlsx::sst_xml("<si><t>x</t></si>");
                 std::string items;
                 for (int i = 0; i < 4096; ++i) items += "<si><t>ab</t></si>";
                 // 4096 items repeated 8192 times are 33,554,432 strings, half the entry limit
                 // quoted in the next case's message, and their text is only 64 MiB. The load is
                 // therefore the number of strings, not their length.
                 ZipEntry big{"xl/sharedStrings.xml",
                              std::string("<?xml version=\"1.0\"?><sst xmlns=\"") + kMainNs + "\">",
                              items, 8192, "</sst>"};  // 600 MB, 33 million strings
                 ASSERT_TRUE(write_book(d / "bomb.xlsx", spec, big));
               },
               [](const fs::path& d) { return read_outcome(d / "bomb.xlsx"); },
               "(ok: rows=1 chunk_bytes=\\d+|error: .+)"});
  // The table may hold 1 GiB of text, which takes twice that while it grows.
  c.push_back(
      {"zip_bomb_shared_string_item", 4096 * kMiB,
       [=](const fs::path& d) {
         testing_xlsx::WorkbookSpec spec =
             one_sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>");
         spec.shared_strings = testing_xlsx::sst_xml("<si><t>x</t></si>");
         // 4 MiB repeated 384 times is 1.5 GiB in a single string, above the 1 GiB limit on text.
         // Only the exact refusal is accepted here; a successful read would mean the limit was not
         // applied.
         ZipEntry big{"xl/sharedStrings.xml",
                      std::string("<?xml version=\"1.0\"?><sst xmlns=\"") + kMainNs + "\"><si><t>",
                      std::string(4 * kMiB, 'z'), 384, "</t></si></sst>"};  // one string of 1.5 GB
         ASSERT_TRUE(write_book(d / "bomb.xlsx", spec, big));
       },
       [](const fs::path& d) { return read_outcome(d / "bomb.xlsx"); },
       "error: Failed to open workbook: Shared strings table exceeds 1 GiB or 67108864 entries"});
  c.push_back({"zip_bomb_styles", 512 * kMiB,
               [=](const fs::path& d) {
                 // The small styles part set here is dropped by write_book, because the large
                 // entry carries the same name.
                 testing_xlsx::WorkbookSpec spec = one_sheet(row1);
                 spec.styles = "<styleSheet/>";
                 std::string xfs;
                 for (int i = 0; i < 4096; ++i)
                   xfs += "<xf numFmtId=\"14\" applyNumberFormat=\"1\"/>";
                 // 4096 formats repeated 8192 times make 33,554,432 cell formats, so even a few
                 // bytes kept for each one add up quickly against the 512 MiB bound.
                 ZipEntry big{"xl/styles.xml",
                              std::string("<?xml version=\"1.0\"?><styleSheet xmlns=\"") + kMainNs +
                                  "\"><cellXfs>",
                              xfs, 8192, "</cellXfs></styleSheet>"};  // 1.3 GB
                 ASSERT_TRUE(write_book(d / "bomb.xlsx", spec, big));
               },
               [](const fs::path& d) { return read_outcome(d / "bomb.xlsx"); },
               "(ok: rows=1 chunk_bytes=\\d+|error: .+)"});
  c.push_back({"zip_bomb_workbook_part", 512 * kMiB,
               [=](const fs::path& d) {
                 testing_xlsx::WorkbookSpec spec = one_sheet(row1);
                 std::string wb;
                 for (const auto& part : testing_xlsx::workbook_parts(spec))
                   if (part.name == "xl/workbook.xml") wb = part.content;
                 // The comments go in just before the sheet list, so a reader has to get through
                 // all of the padding before it learns of any sheet. Comments do not change the
                 // meaning of the workbook, so a normal read is still a valid outcome.
                 const std::size_t cut = wb.find("<sheets>");
                 ZipEntry big{"xl/workbook.xml", wb.substr(0, cut),
                              "<!-- padding padding padding -->", 40u << 20,
                              wb.substr(cut)};  // 1.3 GB of comments
                 ASSERT_TRUE(write_book(d / "bomb.xlsx", spec, big));
               },
               [](const fs::path& d) { return read_outcome(d / "bomb.xlsx"); },
               "(ok: rows=1 chunk_bytes=\\d+|error: .+)"});

  // -- XML entities and DTDs
  c.push_back(
      {"entity_expansion", 512 * kMiB,
       [](const fs::path& d) {
         testing_xlsx::WorkbookSpec spec;
         // The cell refers to l9, the top of the entity chain. The pattern allows at most five
         // digits for the chunk and output sizes, so anything from 100,000 bytes up counts as
         // expanded and fails.
         spec.sheets = {{"Sheet1", with_dtd(billion_laughs(), "&l9;")}};
         ASSERT_TRUE(testing_xlsx::write_package((d / "laughs.xlsx").string(),
                                                 testing_xlsx::workbook_parts(spec)));
       },
       [](const fs::path& d) {
         return read_outcome(d / "laughs.xlsx") + " | " +
                export_outcome(d / "laughs.xlsx", d / "out.csv", "csv");
       },
       // Refused (the sheet is skipped), or read without expanding: far below a billion characters.
       "(ok: chunk_bytes=0 \\| error: Cannot read sheet .+|ok: rows=1 chunk_bytes=\\d{1,5} \\| ok "
       "size=\\d{1,5})"});
  c.push_back(
      {"external_entity_dtd", 512 * kMiB,
       [](const fs::path& d) {
         spit(d / "secret.txt", kSecret);
         testing_xlsx::WorkbookSpec spec;
         // The entity points at the secret file by its absolute path. The words on both sides of
         // the reference make the cell non-empty even when the entity is dropped.
         spec.sheets = {{"Sheet1", with_dtd("<!DOCTYPE worksheet [<!ENTITY e SYSTEM \"file://" +
                                                (d / "secret.txt").string() + "\">]>",
                                            "before&e;after")}};
         spec.shared_strings = testing_xlsx::sst_xml("<si><t>x</t></si>");
         ASSERT_TRUE(testing_xlsx::write_package((d / "ext.xlsx").string(),
                                                 testing_xlsx::workbook_parts(spec)));
       },
       [](const fs::path& d) {
         const std::string out = read_outcome(d / "ext.xlsx", {}, kSecret) + " | " +
                                 export_outcome(d / "ext.xlsx", d / "out.csv", "csv");
         // The read checks its events for the secret; the export leaves its result in a file, so
         // that file is searched separately.
         return out + (slurp(d / "out.csv").find(kSecret) != std::string::npos ? " LEAKED" : "");
       },
       "(ok: chunk_bytes=0 \\| error: Cannot read sheet .+|ok: rows=1 chunk_bytes=\\d+ \\| ok "
       "size=\\d+)"});

  // -- broken packages
  auto good_book = [](const fs::path& p, int row_count = 200) {
    // Both sheets get the same rows, with 3 * r in column A of row r. The row count can be raised
    // so that a read lasts long enough for the file to be changed under it.
    testing_xlsx::WorkbookSpec spec;
    std::string rows;
    for (int r = 1; r <= row_count; ++r)
      rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
              std::to_string(r * 3) + "</v></c></row>";
    spec.sheets = {{"One", testing_xlsx::sheet_xml(rows)}, {"Two", testing_xlsx::sheet_xml(rows)}};
    ASSERT_TRUE(testing_xlsx::write_package(p.string(), testing_xlsx::workbook_parts(spec)));
  };
  // A zip is opened from the directory and end record at its tail. Keeping 60% cuts into the
  // entries as well, while 98% removes little more than the tail; both must be refused when the
  // workbook is opened.
  for (const double keep : {0.6, 0.98}) {
    c.push_back({keep < 0.9 ? "truncated_zip_body" : "truncated_zip_directory", 512 * kMiB,
                 [=](const fs::path& d) {
                   good_book(d / "cut.xlsx");
                   const std::string bytes = slurp(d / "cut.xlsx");
                   spit(d / "cut.xlsx",
                        bytes.substr(
                            0, static_cast<std::size_t>(static_cast<double>(bytes.size()) * keep)));
                 },
                 [](const fs::path& d) { return read_outcome(d / "cut.xlsx"); },
                 "error: Failed to open workbook: .+"});
  }
  c.push_back(
      {"entry_names_climbing_out", 512 * kMiB,
       [](const fs::path& d) {
         // The package lies one folder below the case's folder, which leaves room for a real
         // escape.xml outside it to climb to.
         fs::create_directories(d / "inner");
         testing_xlsx::WorkbookSpec spec;
         spec.sheets = {
             {"Inside", testing_xlsx::sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
             {"Outside", testing_xlsx::sheet_xml("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>")}};
         auto parts = testing_xlsx::workbook_parts(spec);
         for (auto& p : parts) {
           if (p.name == "xl/_rels/workbook.xml.rels") {
             const std::string from = "worksheets/sheet2.xml";
             // Points the second sheet at a target above the package root. Three sources then hold
             // different values: the normal sheet2 part has 2, the climbing zip entry 3 and the
             // real file on disk 99, so a 99 in the events shows that the disk was read.
             p.content.replace(p.content.find(from), from.size(), "../../../escape.xml");
           }
         }
         parts.push_back({"../../escape.xml",
                          testing_xlsx::sheet_xml("<row r=\"1\"><c r=\"A1\"><v>3</v></c></row>")});
         parts.push_back({"/escape.xml", testing_xlsx::sheet_xml("")});
         ASSERT_TRUE(testing_xlsx::write_package((d / "inner/climb.xlsx").string(), parts));
         spit(d / "escape.xml",
              testing_xlsx::sheet_xml("<row r=\"1\"><c r=\"A1\"><v>99</v></c></row>"));
       },
       [](const fs::path& d) { return read_outcome(d / "inner/climb.xlsx", {}, "99"); },
       // The climbing sheet reads nothing from outside the package.
       "(ok: rows=1 chunk_bytes=\\d+|ok: rows=1 rows=1 chunk_bytes=\\d+|error: .+)",
       [](const fs::path& d) {
         // The real file must still hold its value, which shows that nothing was unpacked over it.
         return slurp(d / "escape.xml").find("99") != std::string::npos ? "" : "escape.xml changed";
       }});

  c.push_back({"entry_names_climbing_out_resaved", 512 * kMiB,
               [](const fs::path& d) {
                 // Two extra entries with climbing names are added to an otherwise ordinary
                 // workbook, which the export then uses as its source when it writes the new
                 // package.
                 auto parts = testing_xlsx::workbook_parts(one_sheet(
                     "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c></row>"));
                 parts.push_back({"../../escape.xml", "<x/>"});
                 parts.push_back({"/abs.xml", "<x/>"});
                 ASSERT_TRUE(testing_xlsx::write_package((d / "climb.xlsx").string(), parts));
               },
               [](const fs::path& d) {
                 Recorder rec;
                 exports::SheetsExportRequest r;
                 r.sheets = {exports::MultiSheetData{"Sheet1", true, {{"b"}}, std::nullopt}};
                 r.destinationPath = (d / "out.xlsx").string();
                 r.format = "xlsx";
                 r.options = plain_options();
                 r.sourcePath = (d / "climb.xlsx").string();
                 std::string out = status_outcome(exports::export_sheets_task(rec, std::move(r)));
                 // With no climbing names the outcome is exactly "ok climbing:", which is what the
                 // pattern asks for. Any name found follows the colon and breaks the match.
                 if (out == "ok") out += " climbing:" + climbing_entries(d / "out.xlsx");
                 return out;
               },
               // The re-saved package keeps no name that would climb out where it is unpacked.
               "(ok climbing:|error: .+)"});

  // -- big cells and wide rows
  c.push_back(
      {"cell_100mb_csv_read", 1536 * kMiB,
       [](const fs::path& d) { spit(d / "big.csv", "h\n" + std::string(100 * kMiB, 'x') + "\n"); },
       [](const fs::path& d) { return read_outcome(d / "big.csv"); },
       "ok: rows=2 chunk_bytes=1048\\d{5}"});
  c.push_back(
      {"cell_100mb_csv_export", 1536 * kMiB,
       [](const fs::path& d) { spit(d / "big.csv", "h\n" + std::string(100 * kMiB, 'x') + "\n"); },
       [](const fs::path& d) { return export_outcome(d / "big.csv", d / "out.json", "json"); },
       "ok size=1048\\d{5}"});
  c.push_back({"cell_100mb_xlsx_read", 1536 * kMiB,
               [=](const fs::path& d) {
                 // One MiB repeated 100 times is 104,857,600 bytes of cell text. The pattern 1048
                 // plus five digits admits up to 104,899,999, so the text must arrive whole, with
                 // about 42 KB to spare for the JSON around it.
                 ZipEntry big{"xl/worksheets/sheet1.xml",
                              worksheet_open() + "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>",
                              std::string(kMiB, 'y'), 100, "</t></is></c></row>" + kWorksheetClose};
                 ASSERT_TRUE(write_book(d / "big.xlsx", one_sheet(""), big));
               },
               [](const fs::path& d) { return read_outcome(d / "big.xlsx"); },
               "(ok: rows=1 chunk_bytes=1048\\d{5}|error: .+)"});
  // A worksheet has at most 16,384 columns, A to XFD. The two widths test the last column that
  // fits and the first that does not, in both directions: reading a workbook and writing one.
  for (const std::uint32_t width : {16384u, 16385u}) {
    const bool fits = width == 16384;
    c.push_back(
        {fits ? "row_of_16384_columns_xlsx" : "row_of_16385_columns_xlsx", 768 * kMiB,
         [=](const fs::path& d) {
           // Only the first and the last cell exist, so the file is tiny while the row is as wide
           // as the format allows. The gap has to be filled with empty fields on export, and the
           // exact size in the pattern would reveal a missing one.
           const std::string last = column_name(width - 1) + "1";
           ASSERT_TRUE(testing_xlsx::write_package(
               (d / "wide.xlsx").string(), testing_xlsx::workbook_parts(one_sheet(
                                               "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"" +
                                               last + "\"><v>2</v></c></row>"))));
         },
         [](const fs::path& d) { return export_outcome(d / "wide.xlsx", d / "out.csv", "csv"); },
         fits ? "ok size=16390" : "error: Cannot read sheet \"Sheet1\": .+"});
    c.push_back(
        {fits ? "row_of_16384_columns_csv_to_xlsx" : "row_of_16385_columns_csv_to_xlsx", 768 * kMiB,
         [=](const fs::path& d) {
           spit(d / "wide.csv", csv_row(width, "h") + csv_row(width, "7"));
         },
         [](const fs::path& d) { return export_outcome(d / "wide.csv", d / "out.xlsx", "xlsx"); },
         fits ? "ok size=\\d+" : "error: .+"});
  }
  c.push_back({"csv_line_of_a_million_fields", 1536 * kMiB,
               [](const fs::path& d) {
                 // A million one-digit fields take 2,000,000 bytes a line, newline included, so
                 // two lines give the exact output size of 4,000,000 that the pattern demands. The
                 // count stays below the limit of 1,048,576 fields, which the next case exceeds by
                 // one.
                 spit(d / "million.csv", csv_row(1'000'000, "1") + csv_row(1'000'000, "2"));
               },
               [](const fs::path& d) {
                 return read_outcome(d / "million.csv") + " | " +
                        export_outcome(d / "million.csv", d / "out.csv", "csv");
               },
               "ok: rows=2 chunk_bytes=\\d+ \\| ok size=4000000"});
  c.push_back(
      {"csv_line_past_the_field_limit", 1536 * kMiB,
       [](const fs::path& d) { spit(d / "many.csv", csv_row(1'048'577, "1")); },
       [](const fs::path& d) { return read_outcome(d / "many.csv"); },
       "error: CSV error: record 1 \\(line: 1, byte: 0\\): record has more than 1048576 fields"});

  // -- bad bytes
  c.push_back({"invalid_utf8_csv", 256 * kMiB,
               [](const fs::path& d) { spit(d / "bad.csv", "a,b\n\xff\xfe,x\n\xc3,\xe2\x82\n"); },
               [](const fs::path& d) {
                 // The input has bytes that never occur in UTF-8 (ff, fe) and sequences that stop
                 // too early (c3, then e2 82). Both commands must refuse it rather than replace or
                 // drop bytes.
                 return read_outcome(d / "bad.csv") + " | " +
                        export_outcome(d / "bad.csv", d / "out.csv", "csv");
               },
               "error: CSV parse error: .*invalid utf-8.* \\| error: .*invalid utf-8.*"});
  c.push_back({"nul_bytes_csv", 256 * kMiB,
               [](const fs::path& d) { spit(d / "nul.csv", std::string("a,b\n\0x,y\0\n", 10)); },
               [](const fs::path& d) {
                 // The explicit length of 10 in the setup keeps the zero bytes, which would
                 // otherwise end the string early. JSON may not contain a raw zero byte, so the
                 // export has to write it as an escape, and the search below looks for that escape
                 // followed by the x.
                 const std::string r = read_outcome(d / "nul.csv");
                 const std::string e = export_outcome(d / "nul.csv", d / "out.json", "json");
                 return r + " | " + e +
                        (slurp(d / "out.json").find("\\u0000x") != std::string::npos ? " escaped"
                                                                                     : "");
               },
               "ok: rows=2 chunk_bytes=\\d+ \\| ok size=\\d+ escaped"});
  c.push_back({"invalid_utf8_and_nul_xlsx", 256 * kMiB,
               [](const fs::path& d) {
                 ASSERT_TRUE(testing_xlsx::write_package(
                     (d / "bad.xlsx").string(),
                     testing_xlsx::workbook_parts(one_sheet(std::string(
                         "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>\xff\xfe</t></is></c>"
                         "<c r=\"B1\" t=\"inlineStr\"><is><t>a\0b</t></is></c></row>",
                         101)))));
               },
               [](const fs::path& d) {
                 return read_outcome(d / "bad.xlsx") + " | " +
                        export_outcome(d / "bad.xlsx", d / "out.csv", "csv");
               },
               "(ok: chunk_bytes=0 \\| error: Cannot read sheet .+|ok: rows=1 chunk_bytes=\\d+ \\| "
               "ok size=\\d+)"});

  // -- files that change or vanish while read
  auto big_csv = [](const fs::path& p) {
    // Gives 22,777,794 bytes: 14 for the header, 11 fixed bytes in each of the million rows, and
    // 11,777,780 digits because the number appears twice. That is enough for progress events to
    // arrive while the export is still running.
    std::string text = "id,name,value\n";
    for (int i = 0; i < 1'000'000; ++i)
      text += std::to_string(i) + ",name " + std::to_string(i) + ",1.5\n";
    spit(p, text);
  };
  c.push_back({"source_truncated_while_exported", 512 * kMiB,
               [=](const fs::path& d) { big_csv(d / "src.csv"); },
               [](const fs::path& d) {
                 bool done = false;
                 return export_outcome(d / "src.csv", d / "out.csv", "csv",
                                       [&](std::string_view ev) {
                                         // Acts on the first progress event only. Shrinking a file
                                         // that is mapped into memory makes later access raise
                                         // SIGBUS, which would end the child and fail the case, so
                                         // the export has to notice the loss as a short file or an
                                         // error.
                                         if (ev == "export-progress" && !done) {
                                           done = true;
                                           fs::resize_file(d / "src.csv", 100);
                                         }
                                       });
               },
               "(ok size=\\d+|error: .+)"});
  c.push_back({"source_deleted_while_exported", 512 * kMiB,
               [=](const fs::path& d) { big_csv(d / "src.csv"); },
               [](const fs::path& d) {
                 bool done = false;
                 return export_outcome(d / "src.csv", d / "out.csv", "csv",
                                       [&](std::string_view ev) {
                                         // Removing the name leaves the data in place while the
                                         // file is open. The source has 22,777,794 bytes, so eight
                                         // digits are expected, and an output cut off before
                                         // 10,000,000 bytes fails.
                                         if (ev == "export-progress" && !done) {
                                           done = true;
                                           fs::remove(d / "src.csv");
                                         }
                                       });
               },
               // The open file stays readable: the whole output.
               "ok size=\\d{8}"});
  c.push_back(
      {"workbook_replaced_while_read", 512 * kMiB,
       [=](const fs::path& d) { good_book(d / "book.xlsx", 50'000); },
       [](const fs::path& d) {
         bool done = false;
         return read_outcome(d / "book.xlsx", [&](std::string_view ev) {
           // The file is truncated and rewritten in place, not swapped for a new one, so a reader
           // that holds it open sees the new bytes. With 50,000 rows in each sheet, the first
           // chunk comes while there is still much to read.
           if (ev == "sheet-chunk" && !done) {
             done = true;
             std::ofstream(d / "book.xlsx", std::ios::binary | std::ios::trunc)
                 << "not a zip any more";
           }
         });
       },
       // The second sheet cannot be read any more: it is left out, as any unreadable sheet.
       "(ok: rows=50000 chunk_bytes=\\d+|ok: rows=50000 rows=50000 chunk_bytes=\\d+|error: .+)"});
  c.push_back({"source_missing", 256 * kMiB, [](const fs::path&) {},
               [](const fs::path& d) {
                 // One missing source for each path into the code: reading a CSV, reading a
                 // workbook and exporting. Each must pass on the system's own reason.
                 return read_outcome(d / "gone.csv") + " | " + read_outcome(d / "gone.xlsx") +
                        " | " + export_outcome(d / "gone.csv", d / "out.csv", "csv");
               },
               "error: .*No such file or directory \\| error: .*No such file or directory \\| "
               "error: .*No such file or directory"});

  // -- destinations
  c.push_back(
      {"destination_folder_missing", 256 * kMiB,
       [](const fs::path& d) { spit(d / "in.csv", kGoodCsv); },
       [](const fs::path& d) { return export_outcome(d / "in.csv", d / "new/sub/out.csv", "csv"); },
       "ok size=\\d+"});
  c.push_back(
      {"destination_below_a_file", 256 * kMiB,
       [](const fs::path& d) { spit(d / "in.csv", kGoodCsv); },
       [](const fs::path& d) { return export_outcome(d / "in.csv", d / "in.csv/out.csv", "csv"); },
       "error: .+", [](const fs::path& d) { return unchanged(d / "in.csv", kGoodCsv); }});
  c.push_back({"destination_is_the_source", 256 * kMiB,
               [](const fs::path& d) {
                 spit(d / "in.csv", kGoodCsv);
                 // The hard link is a second name for the same file. Comparing paths would miss
                 // it, and an export onto it would overwrite its own source, so the refusal has to
                 // compare the files themselves.
                 fs::create_hard_link(d / "in.csv", d / "link.csv");
               },
               [](const fs::path& d) {
                 return export_outcome(d / "in.csv", d / "in.csv", "csv") + " | " +
                        export_outcome(d / "in.csv", d / "link.csv", "csv");
               },
               "error: Refusing to export onto the source file itself: .+ \\| error: Refusing .+",
               [](const fs::path& d) { return unchanged(d / "in.csv", kGoodCsv); }});
  c.push_back({"destination_read_only", 256 * kMiB,
               [](const fs::path& d) {
                 spit(d / "in.csv", kGoodCsv);
                 fs::create_directories(d / "ro");
               },
               [](const fs::path& d) -> std::string {
                 // A read-only file system where mounts are allowed; else a folder without write
                 // permission.
                 if (!mount_tmpfs(d / "ro", "size=1m", MS_RDONLY)) {
                   // Root ignores permission bits, so removing write permission would not make the
                   // folder read-only. Without a mount there is no way to set the case up, and the
                   // "skipped: " prefix makes the test skip.
                   if (geteuid() == 0) return "skipped: no mount and running as root";
                   fs::permissions(d / "ro", fs::perms::owner_read | fs::perms::owner_exec);
                 }
                 return export_outcome(d / "in.csv", d / "ro/out.csv", "csv") + " | " +
                        export_outcome(d / "in.csv", d / "ro/out.xlsx", "xlsx");
               },
               "error: .+ \\| error: .+",
               [](const fs::path& d) { return unchanged(d / "in.csv", kGoodCsv); }});
  c.push_back(
      {"disk_full", 512 * kMiB,
       [=](const fs::path& d) {
         big_csv(d / "src.csv");
         fs::create_directories(d / "small");
       },
       [](const fs::path& d) -> std::string {
         std::string how = "tmpfs";
         if (!mount_tmpfs(d / "small", "size=512k")) {
           // No mounts here: a file size limit stands in for the full disk.
           how = "fsize";
           // Going over a file size limit raises SIGXFSZ, which kills the process by default. With
           // the signal ignored the write fails with an error instead, much as it does on a full
           // disk.
           signal(SIGXFSZ, SIG_IGN);
         }
         // Written before the limit is set and before any export, so it can show whether a failed
         // export harms its neighbours in the folder.
         spit(d / "small/good.csv", kGoodCsv);  // an earlier export
         if (how == "fsize") {
           const rlimit lim{512 * 1024, 512 * 1024};
           setrlimit(RLIMIT_FSIZE, &lim);
         }
         std::string out;
         // The source is about 22 MB and the room only 512 KiB, so each of the three formats has
         // to fail. They run one after another in the same folder.
         for (const char* f : {"csv", "json", "xlsx"})
           out += export_outcome(d / "src.csv", d / ("small/out." + std::string(f)), f) + " | ";
         // Compared here and not in `after`, because the tmpfs is gone once the child has ended.
         out += slurp(d / "small/good.csv") == kGoodCsv ? "good file intact" : "good file damaged";
         return out;
       },
       "error: .+ \\| error: .+ \\| error: .+ \\| good file intact",
       [](const fs::path& d) { return unchanged(d / "src.csv", slurp(d / "src.csv")); }});
  return c;
}

// GoogleTest finds this by argument lookup when it prints a parameter. Without it a failing case
// would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HostileInput : public ::testing::TestWithParam<Case> {};

// Setup runs in the parent, the command in a forked child, and `after` in the parent again. The
// child works on a copy of the memory, so only its outcome line, its exit state and the files it
// leaves come back.
TEST_P(HostileInput, EndsCleanlyWithinBounds) {
  const Case& c = GetParam();
  const test_support::TempDir tmp("hostile");
  const fs::path& dir = tmp.path();
  c.setup(dir);
  ChildResult r =
      run_in_child(c.memory, std::chrono::seconds(c.deadline_seconds), [&] { return c.run(dir); });
  // Printed before any check, so the report has a line for failed and skipped cases too. The text
  // is cut at 300 characters.
  std::cout << "hostile " << c.name << ": " << (r.finished ? r.outcome.substr(0, 300) : r.failure)
            << " [" << std::fixed << std::setprecision(1) << r.seconds << " s, "
            << r.peak_rss / kMiB << " MiB]\n";
  EXPECT_TRUE(r.finished) << c.name << " ended by " << r.failure;
  // Must come before the pattern check, because the patterns do not allow for a skipped case.
  if (r.finished && r.outcome.starts_with("skipped: ")) {
    GTEST_SKIP() << r.outcome;  // the system offers no way to set the case up
  }
  // The child adds one newline and run_in_child removes it, so any newline left here means the
  // command's message had more than one line.
  EXPECT_EQ(r.outcome.find('\n'), std::string::npos);
  EXPECT_TRUE(std::regex_match(r.outcome, std::regex(c.expected))) << r.outcome.substr(0, 1000);
  // The address-space limit includes extra room for thread reservations, so staying under it does
  // not prove the bound. The peak resident size does; the slack is zero except in builds with the
  // address sanitizer.
  EXPECT_LE(r.peak_rss, c.memory + kSanitizerSlack) << "peak resident size";
  if (c.after) {
    EXPECT_EQ(c.after(dir), "");
  }
}

// The name function replaces GoogleTest's running numbers with the case names, so one case can be
// picked by a filter and its name stays the same when others are added.
INSTANTIATE_TEST_SUITE_P(Hostile, HostileInput, ::testing::ValuesIn(cases()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace ll::hostile
