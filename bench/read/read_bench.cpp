// Times stream_source_rows over a 1,000,000-row x 12-column CSV, and over the same data as
// an XLSX workbook written by python3-xlsxwriter, against floors built here (a bare
// quote-aware CSV scan; unzip plus expat over the sheet XML, counting elements) and the
// python3 peers (csv, openpyxl read-only). Run by hand:
//   bench_read [--runs N] [--peer-runs N] [--csv-only] [--xlsx FILE.xlsx] [FILE.csv]
//   bench_read --generate FILE.csv       only write the CSV
// Files not given are generated in a temporary folder and removed afterwards (writing the
// workbook takes a few minutes; pass --xlsx to reuse one made from the same CSV).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <expat.h>
#include <fmt/format.h>
#include <zip.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "../common/child.hpp"
#include "sources/sources.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Counts the header as a record: generate_csv writes it and then ids 1 to 999,999.
constexpr std::uint64_t kRows = 1'000'000;

// ---- Test data ------------------------------------------------------------------------

struct Rng {
  // A fixed, nonzero start makes the sequence repeat from run to run. Zero must not be used, since
  // shifts and XORs of zero give zero for good.
  std::uint64_t s = 0x9E3779B97F4A7C15ULL;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // Gives 0 to n - 1, so n must not be zero. The slight bias of the remainder doesn't matter for
  // test data.
  std::uint64_t below(std::uint64_t n) { return next() % n; }
};

// Twelve columns of the kinds a ledger export holds: integers, decimals, dates as text,
// names, quoted notes with commas and doubled quotes, some non-ASCII text. About 220 bytes a row.
void generate_csv(const fs::path& path) {
  static const char* kFirst[] = {"Anna",  "Bj\xC3\xB6rn", "Chlo\xC3\xA9", "Dmitri",
                                 "Elena", "Farid",        "Grace",        "Hiro"};
  // Some literals are split in two because a hex escape takes as many hex digits as follow it:
  // written in one piece, \xAD followed by "a" would be read as a single, too large escape.
  static const char* kLast[] = {"Smith",
                                "M\xC3\xBCller",
                                "Garc\xC3\xAD"
                                "a",
                                "Kowalski",
                                "Nakamura",
                                "O'Brien"};
  static const char* kCity[] = {"Z\xC3\xBCrich",
                                "Lisbon",
                                "S\xC3\xA3o Paulo",
                                "Oslo",
                                "Montr\xC3\xA9"
                                "al",
                                "Kyoto"};
  static const char* kWords[] = {"invoice",    "refund",  "transfer", "fee",
                                 "adjustment", "payroll", "rent",     "supplies"};
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror("cannot create the CSV");
    std::exit(1);
  }
  Rng rng;
  std::string line;
  std::fputs(
      "id,first_name,last_name,city,booked,amount,quantity,rate,account,memo,posted_at,reference\n",
      f);
  for (std::uint64_t r = 1; r < kRows; ++r) {
    line.clear();
    const char* first = kFirst[rng.below(8)];
    const char* last = kLast[rng.below(6)];
    // The comma after the name is deliberate input for the readers: it may not split the field,
    // which is written in quotes below. The order in which a compiler evaluates these arguments is
    // not fixed, so another compiler may produce different text from the same seed.
    std::string memo = fmt::format("{} {} for {}, {} {}", kWords[rng.below(8)], rng.below(100000),
                                   first, kWords[rng.below(8)], kCity[rng.below(6)]);
    // About one memo in ten holds quote characters, which exercises the escaped form.
    if (rng.below(10) == 0) memo += " \"urgent\"";
    std::string quoted;
    // CSV writes a quote inside a quoted field as two, so "urgent" with its quotes becomes
    // ""urgent"" in the file.
    for (char c : memo) {
      if (c == '"') quoted.push_back('"');
      quoted.push_back(c);
    }
    // Days stop at 28 so that each month and day pair is a real date. The account is padded to 18
    // digits and can begin with zeros, and the amount's whole part runs from -1000000 to 999999.
    // Only the memo is quoted, so no other field may hold a comma, a quote or a line break.
    fmt::format_to(std::back_inserter(line),
                   "{},{},{},{},2024-{:02}-{:02},{}.{:02},{},{:.6f},{:018},\"{} (ledger {} / batch "
                   "{}, cost centre {})\","
                   "2024-{:02}-{:02}T{:02}:{:02}:{:02}Z,REF-{:08X}-{:04}-{:06}\n",
                   r, first, last, kCity[rng.below(6)], 1 + rng.below(12), 1 + rng.below(28),
                   static_cast<std::int64_t>(rng.below(2000000)) - 1000000, rng.below(100),
                   rng.below(500), static_cast<double>(rng.below(1000000)) / 997.0,
                   rng.next() % 1000000000000000000ULL, quoted, rng.below(1000), rng.below(100),
                   kWords[rng.below(8)], 1 + rng.below(12), 1 + rng.below(28), rng.below(24),
                   rng.below(60), rng.below(60), static_cast<std::uint32_t>(rng.next()),
                   rng.below(10000), rng.below(1000000));
    std::fwrite(line.data(), 1, line.size(), f);
  }
  std::fclose(f);
}

// ---- The floor: count records and fields, honouring quotes, nothing else --------------

struct Counts {
  std::uint64_t rows = 0, cells = 0, check = 0;
};

// Walks the file byte by byte with two flags that live outside the read loop, so a field or record
// may straddle two buffers. A comma ends a field, and a line end closes the last field and the
// record: "a,b" and a line end give 2 cells and 1 row.
Counts bare_scan(const fs::path& path) {
  Counts n;
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) std::exit(1);
  std::vector<char> buf(64 * 1024);
  bool quoted = false, in_line = false;
  for (;;) {
    ssize_t got = ::read(fd, buf.data(), buf.size());
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      char c = buf[static_cast<std::size_t>(i)];
      if (c == '"') {
        quoted = !quoted;  // a doubled quote toggles twice
        in_line = true;
      } else if (quoted) {
      } else if (c == ',') {
        ++n.cells;
        in_line = true;
      } else if (c == '\n' || c == '\r') {
        // With CRLF the CR counts the record and clears the flag, so the LF that follows adds
        // nothing. Blank lines are passed over in the same way.
        if (in_line) {
          ++n.rows;
          ++n.cells;
        }
        in_line = false;
      } else {
        in_line = true;
      }
    }
  }
  // Counts a last record that has no line end after it.
  if (in_line) {
    ++n.rows;
    ++n.cells;
  }
  ::close(fd);
  return n;
}

// The same count with 16-byte compares: quotes toggle an inside-quotes mask by prefix XOR,
// and the file's records end in LF, as the generated one does.
Counts simd_scan(const fs::path& path) {
  Counts n;
#if defined(__SSE2__)
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) std::exit(1);
  std::vector<char> buf(64 * 1024);
  unsigned inside = 0;  // 0 or 0xFFFF
  const __m128i quote = _mm_set1_epi8('"'), comma = _mm_set1_epi8(','), lf = _mm_set1_epi8('\n');
  for (;;) {
    ssize_t got = ::read(fd, buf.data(), buf.size());
    if (got <= 0) break;
    std::size_t len = static_cast<std::size_t>(got), i = 0;
    // Each pass turns 16 bytes into bit masks in which bit k stands for byte i + k. The unaligned
    // load puts no condition on the buffer's address.
    for (; i + 16 <= len; i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf.data() + i));
      unsigned q = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)));
      unsigned d = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma)));
      unsigned l = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
      // Without a quote in the block, all 16 bytes share the state left by the block before.
      unsigned in = inside;
      if (q) {
        // After the four shifts, each bit is the XOR of all quote bits at or below it, so it is
        // set from an opening quote up to just before the closing one. Quotes at bits 2 and 5 give
        // q = 0x24, and the low 16 bits become 0x1C: bits 2, 3 and 4. Bits pushed above 15 are
        // masked off next, and XOR with `inside` flips the result when the block began within
        // quotes.
        unsigned x = q;
        x ^= x << 1;
        x ^= x << 2;
        x ^= x << 4;
        x ^= x << 8;
        in = (x ^ inside) & 0xFFFF;
        // An odd number of quotes leaves the next block in the opposite state; an even number
        // cancels out. This must follow the use of `inside` above, which needs the state at the
        // block's start.
        if (__builtin_popcount(q) & 1) inside ^= 0xFFFF;
      }
      // A record has one more field than commas, so its line feed counts as a field end as well.
      // Separators within quotes are masked out of both counts.
      n.cells += static_cast<unsigned>(__builtin_popcount((d | l) & ~in));
      n.rows += static_cast<unsigned>(__builtin_popcount(l & ~in));
    }
    // A read can return a length that is not a multiple of 16. Of 100 bytes, six blocks cover 96
    // and this loop takes the last 4, sharing `inside` with the block loop so that the state
    // carries on.
    for (; i < len; ++i) {
      char c = buf[i];
      if (c == '"') {
        inside ^= 0xFFFF;
      } else if (!inside && c == ',') {
        ++n.cells;
      } else if (!inside && c == '\n') {
        ++n.cells;
        ++n.rows;
      }
    }
  }
  ::close(fd);
#else
  // Without SSE2 both scans are the same code, so their two rows in the report should be close.
  n = bare_scan(path);
#endif
  return n;
}

Counts stream(const fs::path& path, bool text_cells) {
  Counts n;
  // Returns success for each row, so the pass isn't stopped from this side. The cells are only
  // counted and their variant index summed; no value is copied.
  auto consume = [&n](std::string_view, std::span<const ll::cells::JsonCell> cells) -> ll::Status {
    ++n.rows;
    n.cells += cells.size();
    for (const auto& c : cells) n.check += c.index();  // keeps the typed cells observable
    return {};
  };
  ll::Status st = ll::sources::stream_source_rows(path.string(), consume, text_cells);
  if (!st) {
    // Ends the measuring child, not the benchmark itself; measure_in_child then finds no complete
    // result and reports the failure.
    std::fprintf(stderr, "stream_source_rows: %s\n", st.error().c_str());
    std::exit(1);
  }
  return n;
}

// ---- The workbook floor: inflate the sheet parts and let expat count the elements ------

Counts unzip_expat(const fs::path& path) {
  Counts n;
  int err = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!zip) std::exit(1);
  std::vector<char> buf(64 * 1024);
  zip_int64_t entries = zip_get_num_entries(zip, 0);
  for (zip_int64_t e = 0; e < entries; ++e) {
    std::string_view name = zip_get_name(zip, static_cast<zip_uint64_t>(e), 0);
    // Takes the sheets only. The relationship parts under xl/worksheets/_rels/ end in .rels and
    // are left out by the suffix test.
    if (!name.starts_with("xl/worksheets/") || !name.ends_with(".xml")) continue;
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(e), 0);
    // A parser handles one document, so each sheet gets its own, while the counts in n run on
    // across the sheets.
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &n);
    // Expat takes a plain function pointer, so the lambda can't capture anything and reaches n
    // through the user data set above.
    XML_SetStartElementHandler(parser, [](void* data, const XML_Char* el, const XML_Char**) {
      auto* c = static_cast<Counts*>(data);
      ++c->check;
      // The test for the terminating zero makes this an exact match for "c"; without it "cols" and
      // "col" would be counted as cells too.
      if (el[0] == 'c' && el[1] == 0) ++c->cells;
      if (el[0] == 'r' && std::strcmp(el, "row") == 0) ++c->rows;
    });
    for (;;) {
      zip_int64_t got = zip_fread(file, buf.data(), buf.size());
      if (got < 0) std::exit(1);
      // The empty read at the end is passed on as the final call, which lets expat reject a
      // document that stops halfway. That is why the loop breaks after this call and not before
      // it.
      if (XML_Parse(parser, buf.data(), static_cast<int>(got), got == 0) != XML_STATUS_OK)
        std::exit(1);
      if (got == 0) break;
    }
    XML_ParserFree(parser);
    zip_fclose(file);
  }
  zip_close(zip);
  return n;
}

// ---- Running and measuring each contender in its own process --------------------------

struct Measure {
  double seconds = 0;
  long peak_kib = 0;
  Counts counts;
};

// Runs `body` in a child so that each contender's peak memory is its own; the child times
// the body alone and sends the time and the counts back as four doubles.
Measure measure_in_child(const std::function<Counts()>& body) {
  using Wire = std::array<double, 4>;
  const ll::bench::Run run = ll::bench::in_child_with_output([&](std::string& out) {
    auto t0 = Clock::now();
    Counts c = body();
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    // Doubles hold whole numbers exactly up to 2^53, far above the counts here, so one array of a
    // single type can carry both the time and the counts.
    const Wire wire = {secs, static_cast<double>(c.rows), static_cast<double>(c.cells),
                       static_cast<double>(c.check)};
    out.assign(reinterpret_cast<const char*>(wire.data()), sizeof wire);
    return true;
  });
  // A child that ended early leaves fewer than the expected 32 bytes. The whole benchmark stops
  // then, because the later ratios need each result.
  if (run.output.size() != sizeof(Wire) || !run.ok) {
    std::fprintf(stderr, "a measured run failed\n");
    std::exit(1);
  }
  Wire in{};
  // Copied, not read through a cast pointer, as the bytes of a string need not be aligned for
  // doubles.
  std::memcpy(in.data(), run.output.data(), sizeof in);
  Measure m;
  m.seconds = in[0];
  m.counts = {static_cast<std::uint64_t>(in[1]), static_cast<std::uint64_t>(in[2]),
              static_cast<std::uint64_t>(in[3])};
  m.peak_kib = run.peak_kb;
  return m;
}

// Runs a program and measures it from outside: wall time and its peak memory.
Measure measure_program(const std::vector<std::string>& argv) {
  auto t0 = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    // execv wants a null-terminated array of pointers and does no PATH search, so the first entry
    // must be a full path. No shell is involved, and spaces in file names need no quoting.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Measure m;
  m.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  // Linux gives this figure in KiB, the unit that print_row expects.
  m.peak_kib = usage.ru_maxrss;
  // A negative time marks failure, which includes exit code 127 from a program that couldn't be
  // started. print_row and main test for it.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) m.seconds = -1;
  return m;
}

Measure best_of(int runs, const std::function<Measure()>& once) {
  Measure best;
  for (int r = 0; r < runs; ++r) {
    Measure m = once();
    // The first run is taken as it is, since the default time of 0 could never be beaten. Later
    // ones must have succeeded, or the -1 of a failure would pass for the fastest. Memory and
    // counts come from the same run as the time.
    if (r == 0 || (m.seconds >= 0 && m.seconds < best.seconds)) best = m;
  }
  return best;
}

// Rates use the row count and file size given by the caller, the same for each contender, so rows
// in one table differ only by time and memory. With mb = 220 and 0.5 s the line shows 440.0 MB/s.
// MB is 10^6 bytes here, while the peak is in MiB.
void print_row(const char* name, const Measure& m, double mb, std::uint64_t rows,
               double floor_secs) {
  if (m.seconds < 0) {
    std::printf("%-34s failed\n", name);
    return;
  }
  std::printf("%-34s %8.3f s %12.0f rows/s %8.1f MB/s %8.1f MiB peak %7.2fx floor\n", name,
              m.seconds, static_cast<double>(rows) / m.seconds, mb / m.seconds,
              static_cast<double>(m.peak_kib) / 1024.0, m.seconds / floor_secs);
}

const char* kPythonOpenpyxl =
    "import sys, openpyxl\n"
    "wb = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
    "n = 0\n"
    "for ws in wb.worksheets:\n"
    "    for row in ws.iter_rows(values_only=True):\n"
    "        n += len(row)\n"
    "print(n)\n";

const char* kPythonCsv =
    "import csv, sys\n"
    "n = 0\n"
    "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
    "    for row in csv.reader(f):\n"
    "        n += len(row)\n"
    "print(n)\n";

}  // namespace

// Prints a warning and lets the run go on, so a mismatch does not change the exit status.
void check_counts(const char* what, const Counts& got, const Counts& want) {
  if (got.rows != want.rows || got.cells != want.cells) {
    std::printf(
        "MISMATCH: %s saw %llu rows / %llu cells, the floor %llu / %llu\n", what,
        static_cast<unsigned long long>(got.rows), static_cast<unsigned long long>(got.cells),
        static_cast<unsigned long long>(want.rows), static_cast<unsigned long long>(want.cells));
  }
}

int main(int argc, char** argv) {
  // Has to come before the first output to stdout.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows when piped to a file
  int runs = 3, peer_runs = 1;
  bool csv_only = false;
  fs::path csv, xlsx;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      // atoi gives 0 for text that is not a number, and the lower bound turns that into one run;
      // best_of needs at least one to return a real measurement.
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--peer-runs" && i + 1 < argc) {
      peer_runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--xlsx" && i + 1 < argc) {
      xlsx = argv[++i];
    } else if (a == "--csv-only") {
      csv_only = true;
    } else if (a == "--generate" && i + 1 < argc) {
      generate_csv(argv[++i]);
      return 0;
    } else {
      // Whatever matched no option is taken as the CSV path, and the last one given wins.
      csv = a;
    }
  }
  fs::path temp_dir;
  // Made only when at least one input has to be generated; with both files given, temp_dir stays
  // empty and nothing is removed at the end.
  if (csv.empty() || (xlsx.empty() && !csv_only)) {
    std::string tmpl = (fs::temp_directory_path() / "bench_read.XXXXXX").string();
    // Replaces the six X characters in place, so the template has to be a writable string.
    if (!::mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      return 1;
    }
    temp_dir = tmpl;
  }
  if (csv.empty()) {
    csv = temp_dir / "ledger.csv";
    std::printf("generating %s ...\n", csv.c_str());
    generate_csv(csv);
  }
  const double mb = static_cast<double>(fs::file_size(csv)) / 1e6;

  // Measured first because the rows, fields and time found here are the yardstick for the CSV
  // table below.
  Measure floor = best_of(runs, [&] { return measure_in_child([&] { return bare_scan(csv); }); });
  Measure simd = best_of(runs, [&] { return measure_in_child([&] { return simd_scan(csv); }); });
  std::printf("CSV %s: %.1f MB, %llu records, %llu fields; best of %d runs (peers: %d)\n\n",
              csv.c_str(), mb, static_cast<unsigned long long>(floor.counts.rows),
              static_cast<unsigned long long>(floor.counts.cells), runs, peer_runs);
  Measure typed =
      best_of(runs, [&] { return measure_in_child([&] { return stream(csv, false); }); });
  Measure text = best_of(runs, [&] { return measure_in_child([&] { return stream(csv, true); }); });
  Measure python = best_of(peer_runs, [&] {
    return measure_program({"/usr/bin/python3", "-c", kPythonCsv, csv.string()});
  });

  const std::uint64_t rows = floor.counts.rows;
  print_row("bare quote-aware scan, byte loop", floor, mb, rows, floor.seconds);
  print_row("bare quote-aware scan, 16-byte", simd, mb, rows, floor.seconds);
  print_row("stream_source_rows, typed cells", typed, mb, rows, floor.seconds);
  print_row("stream_source_rows, text cells", text, mb, rows, floor.seconds);
  print_row("python3 csv.reader", python, mb, rows, floor.seconds);
  check_counts("the 16-byte scan", simd.counts, floor.counts);
  check_counts("stream_source_rows", typed.counts, floor.counts);
  std::printf("\ntyped / byte-loop scan: %.2fx, typed / 16-byte scan: %.2fx (target at most 4x)\n",
              typed.seconds / floor.seconds, typed.seconds / simd.seconds);
  // Leaves the line out when the peer failed and its time is -1.
  if (python.seconds > 0)
    std::printf("python csv / typed: %.1fx (target at least 10x)\n",
                python.seconds / typed.seconds);

  if (!csv_only) {
    if (xlsx.empty()) {
      xlsx = temp_dir / "ledger.xlsx";
      std::printf("\nwriting %s with python3-xlsxwriter (a few minutes) ...\n", xlsx.c_str());
      // Uses the measuring helper just to run the script and learn whether it succeeded; the time
      // itself is not shown.
      Measure made = measure_program(
          {"/usr/bin/python3", LL_BENCH_DIR "/make_workbook.py", csv.string(), xlsx.string()});
      if (made.seconds < 0) {
        std::printf("writing the workbook failed\n");
        return 1;
      }
    }
    // This is the size of the compressed workbook, so MB/s in the second table can't be compared
    // with the CSV figures.
    const double xmb = static_cast<double>(fs::file_size(xlsx)) / 1e6;
    // The workbook has its own floor, and the factors in the second table are relative to it and
    // not to the CSV scan.
    Measure xfloor =
        best_of(runs, [&] { return measure_in_child([&] { return unzip_expat(xlsx); }); });
    std::printf("\nXLSX %s: %.1f MB, %llu rows, %llu cells, %llu elements in the sheet XML\n\n",
                xlsx.c_str(), xmb, static_cast<unsigned long long>(xfloor.counts.rows),
                static_cast<unsigned long long>(xfloor.counts.cells),
                static_cast<unsigned long long>(xfloor.counts.check));
    Measure xtyped =
        best_of(runs, [&] { return measure_in_child([&] { return stream(xlsx, false); }); });
    Measure xtext =
        best_of(runs, [&] { return measure_in_child([&] { return stream(xlsx, true); }); });
    Measure xpython = best_of(peer_runs, [&] {
      return measure_program({"/usr/bin/python3", "-c", kPythonOpenpyxl, xlsx.string()});
    });
    const std::uint64_t xrows = xfloor.counts.rows;
    print_row("unzip + expat, counting elements", xfloor, xmb, xrows, xfloor.seconds);
    print_row("stream_source_rows, typed cells", xtyped, xmb, xrows, xfloor.seconds);
    print_row("stream_source_rows, text cells", xtext, xmb, xrows, xfloor.seconds);
    print_row("python3 openpyxl, read-only", xpython, xmb, xrows, xfloor.seconds);
    // Only the row totals are compared here, not the cells as for the CSV.
    if (xtyped.counts.rows != xrows) {
      std::printf("MISMATCH: stream_source_rows saw %llu rows\n",
                  static_cast<unsigned long long>(xtyped.counts.rows));
    }
    std::printf("\ntyped / unzip+expat: %.2fx (target at most 1.5x)\n",
                xtyped.seconds / xfloor.seconds);
    if (xpython.seconds > 0) {
      std::printf("openpyxl / typed: %.1fx (target at least 10x)\n",
                  xpython.seconds / xtyped.seconds);
    }
  }

  // Deletes generated inputs only; files named on the command line are never placed in this folder
  // by the program.
  if (!temp_dir.empty()) fs::remove_all(temp_dir);
  return 0;
}
