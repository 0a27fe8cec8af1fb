// read_excel on a 1,000,000-row CSV and XLSX: time until "file-done" and peak memory, beside a
// full streaming pass of the same file. Each measurement runs in a child process of its own so
// that its peak resident size is its own.
//
//   bench_preview [DIR]   (inputs are made in DIR, default /tmp/ll-bench-preview, when missing)
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "../common/child.hpp"
#include "reading/reading.hpp"
#include "sources/sources.hpp"

namespace {

// The header line counts towards this total, so write_csv stops after id 999,999. A file already
// in DIR keeps its old length when this number changes, since main reuses it by name.
constexpr int kRows = 1'000'000;

using Clock = std::chrono::steady_clock;

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Eight columns of mixed kinds, about 70 bytes a record.
void write_csv(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "id,name,amount,ratio,city,code,flag,note\n";
  const char* const cities[] = {"Lisbon", "Oslo", "Quito", "Hanoi", "Perth"};
  std::string line;
  for (int i = 1; i < kRows; ++i) {
    line.clear();
    // Each value follows from i, so repeated runs write the same bytes. For i = 1001 the record is
    // 1001,name 24,7007.1,0.125000,Oslo,C9,true,"quoted, 0"; the last field needs its quotes
    // because it holds a comma.
    line += std::to_string(i) + ",name " + std::to_string(i % 977) + "," +
            std::to_string(i * 7 % 100000) + "." + std::to_string(i % 100) + "," +
            std::to_string(static_cast<double>(i % 1000) / 8.0) + "," + cities[i % 5] + ",C" +
            std::to_string(i % 31) + "," + (i % 2 ? "true" : "false") + ",\"quoted, " +
            std::to_string(i % 13) + "\"\n";
    out << line;
  }
}

// Reads the clock inside emit, when the closing event arrives, so work the task does after that
// event stays out of the time. An error closes the measurement too, and `last` tells which of the
// two came.
class TimingEmitter : public ll::Emitter {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    ++events;
    bytes += payload_json.size();
    if (event == "file-done" || event == "excel-error") {
      last = std::string(event);
      at = Clock::now();
    }
  }
  int events = 0;
  std::size_t bytes = 0;
  std::string last;
  Clock::time_point at{};
};

struct Measure {
  // Stays at -1 when the child sent back nothing that in_child could split.
  double seconds = -1;
  long peak_kib = -1;
  std::string note;
};

// Runs `work` in a child; it sends its seconds and a note back.
Measure in_child(const std::function<std::string(double&)>& work) {
  // A child's writes to its own memory don't reach the parent, so the result travels as text, for
  // example "1.250000 ok, 1000000 rows".
  const ll::bench::Run run = ll::bench::in_child_with_output([&](std::string& out) {
    double seconds = 0;
    const std::string note = work(seconds);
    out = std::to_string(seconds) + " " + note;
    return true;
  });
  Measure m;
  m.peak_kib = run.peak_kb;
  // Only the first space separates the two parts; the note has spaces of its own and is kept
  // whole.
  const std::size_t space = run.output.find(' ');
  if (space != std::string::npos) {
    m.seconds = std::strtod(run.output.c_str(), nullptr);
    m.note = run.output.substr(space + 1);
  }
  return m;
}

Measure read_excel(const std::string& path) {
  return in_child([&](double& seconds) {
    TimingEmitter app;
    const auto start = Clock::now();
    ll::reading::read_workbook_task(app, path);
    seconds = std::chrono::duration<double>(app.at - start).count();
    return app.last + ", " + std::to_string(app.events) + " events, " +
           std::to_string(app.bytes / 1024) + " KiB of payload";
  });
}

Measure full_stream(const std::string& path) {
  return in_child([&](double& seconds) {
    long rows = 0;
    const auto start = Clock::now();
    const ll::Status done = ll::sources::stream_source_rows(
        path,
        [&](std::string_view, std::span<const ll::cells::JsonCell>) -> ll::Status {
          // Rows are counted and their cells ignored, so the time is that of the reader itself.
          ++rows;
          return {};
        },
        /*text_cells=*/false);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // On failure the note carries the error text and the number of rows delivered before it.
    return (done ? std::string("ok") : done.error()) + ", " + std::to_string(rows) + " rows";
  });
}

void report(const char* kind, const std::string& path) {
  const Measure preview = read_excel(path);
  const Measure stream = full_stream(path);
  std::printf("%s  %s\n", kind, path.c_str());
  std::printf("  read_excel to file-done  %8.3f s  peak %7.1f MiB  (%s)\n", preview.seconds,
              static_cast<double>(preview.peak_kib) / 1024.0, preview.note.c_str());
  std::printf("  full streaming pass      %8.3f s  peak %7.1f MiB  (%s)\n", stream.seconds,
              static_cast<double>(stream.peak_kib) / 1024.0, stream.note.c_str());
  // Guards the divisions below. A ratio under 1 means the preview cost less than reading the whole
  // file.
  if (stream.seconds > 0 && stream.peak_kib > 0) {
    std::printf("  ratio read_excel / stream: time %.2f, peak memory %.2f\n",
                preview.seconds / stream.seconds,
                static_cast<double>(preview.peak_kib) / static_cast<double>(stream.peak_kib));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "/tmp/ll-bench-preview";
  // The result is ignored because the directory may exist already. Only the last path component is
  // created, so its parent must be there.
  mkdir(dir.c_str(), 0755);
  const std::string csv = dir + "/rows-1m.csv";
  const std::string xlsx = dir + "/rows-1m.xlsx";
  // Existence is the only test: after a change to write_csv, delete both files or the old data is
  // measured again.
  if (!exists(csv)) {
    std::printf("writing %s\n", csv.c_str());
    write_csv(csv);
  }
  if (!exists(xlsx)) {
    std::printf("writing %s (python3-xlsxwriter, constant memory; takes a few minutes)\n",
                xlsx.c_str());
    // The workbook is built from the CSV, so the CSV has to be in place first. The single quotes
    // keep a path with spaces as one argument.
    const std::string cmd =
        "/usr/bin/python3 '" LL_BENCH_DIR "/make_xlsx.py' '" + csv + "' '" + xlsx + "'";
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "could not write %s\n", xlsx.c_str());
      return 1;
    }
  }
  report("CSV ", csv);
  report("XLSX", xlsx);
  return 0;
}
