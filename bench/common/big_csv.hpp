// The 12-column CSV that the export benchmarks read.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

namespace ll::bench {

// About 220 bytes a row: integers, floats, plain and quoted texts, a date and empty cells.
inline void make_csv(const std::filesystem::path& path, long rows) {
  std::ofstream out(path, std::ios::binary);
  out << "id,name,city,amount,price,qty,note,code,flag,date,empty,comment\n";
  std::string line;
  for (long i = 1; i < rows; ++i) {
    line.clear();
    line += std::to_string(i);
    line += ",Customer account number " + std::to_string(i * 7 % 100003);
    line += i % 5 == 0 ? ",\"New York, NY\"" : ",Springfield";
    line += "," + std::to_string(i % 100000) + "." + std::to_string(i % 97);
    line += "," + std::to_string(i % 1000) + ".25";
    line += "," + std::to_string(i % 50);
    line += i % 7 == 0 ? ",\"said \"\"yes\"\" twice\"" : ",a plain note about this order";
    line += ",ZX-" + std::to_string(100000 + i % 900000);
    line += i % 2 == 0 ? ",true" : ",false";
    line += ",2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10);
    line += ",";
    line +=
        ",free text comment that pads the row to a realistic width for exports and a bit more\n";
    out << line;
  }
}

}  // namespace ll::bench
