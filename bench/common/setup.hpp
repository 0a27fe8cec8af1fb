// Command-line and environment pieces shared by the export benchmarks.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

namespace ll::bench {

struct RowsAndDir {
  long rows = 0;
  std::filesystem::path dir;  // created here
};

// `bench [rows] [work-dir]`: rows default to `default_rows`, the folder to `default_dir` in the
// system's temporary folder.
inline RowsAndDir rows_and_dir(int argc, char** argv, long default_rows, const char* default_dir) {
  RowsAndDir r;
  r.rows = argc > 1 ? std::atol(argv[1]) : default_rows;
  r.dir = argc > 2 ? std::filesystem::path(argv[2])
                   : std::filesystem::temp_directory_path() / default_dir;
  std::filesystem::create_directories(r.dir);
  return r;
}

// Whether the shell finds `program`, for the peers that are only measured when installed.
inline bool has_program(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace ll::bench
