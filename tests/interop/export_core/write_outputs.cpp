// Writes the files that check.py reads back: export_excel workbooks.
#include <cstdio>
#include <string>
#include <vector>

#include "export/export.hpp"

// Exports one fixed set of rows of uneven length, with digit-like, non-ASCII, empty and
// formula-like texts, to rows.xlsx in the given directory; a failed export prints its error and
// exits with 1.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<std::vector<std::string>> rows = {
      {"007", "1e3", "text"},
      {"Zürich", "", "=SUM(A1)"},
      {"a"},
      {"", "", "", "far"},
  };
  auto st = ll::exports::export_excel(rows, dir + "/rows.xlsx");
  if (!st) {
    std::fprintf(stderr, "%s\n", st.error().c_str());
    return 1;
  }
  return 0;
}
