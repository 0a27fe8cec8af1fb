// export_excel (rows of text into a one-sheet workbook) and write_pdf_bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <xlsxwriter.h>

#include "export/export.hpp"
#include "export/output.hpp"

namespace ll::exports {
namespace {

struct WorkbookFree {
  void operator()(lxw_workbook* wb) const { lxw_workbook_free(wb); }
};

std::string xlsx_error_text(lxw_error err) {
  if (err == LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE) {
    return "Row or column exceeds Excel's allowed limits (1,048,576 x 16,384).";
  }
  return lxw_strerror(err);
}

bool ends_with_pdf(std::string_view path) {
  if (path.size() < 4) return false;
  const std::string_view tail = path.substr(path.size() - 4);
  const char* want = ".pdf";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != want[i]) return false;
  }
  return true;
}

}  // namespace

Status export_excel(const std::vector<std::vector<std::string>>& data, const std::string& path) {
  // The file is only opened when the workbook is saved.
  std::unique_ptr<lxw_workbook, WorkbookFree> wb(workbook_new(path.c_str()));
  if (!wb) return fail(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
  lxw_worksheet* ws = workbook_add_worksheet(wb.get(), nullptr);
  if (ws == nullptr) return fail(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
  for (std::size_t i = 0; i < data.size(); ++i) {
    for (std::size_t j = 0; j < data[i].size(); ++j) {
      const std::string& text = data[i][j];
      if (text.empty()) continue;
      // Checked on the full values: the library's column type would wrap past 65,535.
      if (i >= LXW_ROW_MAX || j >= LXW_COL_MAX) {
        return fail(xlsx_error_text(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE));
      }
      const lxw_error err = worksheet_write_string(ws, static_cast<lxw_row_t>(i),
                                                   static_cast<lxw_col_t>(j), text.c_str(), nullptr);
      if (err != LXW_NO_ERROR) return fail(xlsx_error_text(err));
    }
  }
  const lxw_error err = workbook_close(wb.release());  // frees the workbook in every case
  if (err != LXW_NO_ERROR) return fail(xlsx_error_text(err));
  return {};
}

Status write_pdf_bytes(const std::string& path, const std::vector<std::uint8_t>& data) {
  if (!ends_with_pdf(path)) return fail("Refusing to save a PDF under a name that does not end in .pdf: " + path);
  const std::filesystem::path target = path_from_utf8(path);
  const std::filesystem::path parent = target.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    const auto st = std::filesystem::status(parent, ec);
    if (ec || !std::filesystem::exists(st)) {
      std::filesystem::create_directories(parent, ec);
      if (ec) return fail(ec.message());
    }
  }
  auto out = BufferedOutput::create(target);
  if (!out) return fail(std::move(out.error()));
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  if (auto st = out->write(bytes); !st) return st;
  return out->close();
}

}  // namespace ll::exports
