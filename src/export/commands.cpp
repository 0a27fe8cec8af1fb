// export_excel (rows of text into a one-sheet workbook) and write_pdf_bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "cells/text.hpp"
#include "export/export.hpp"
#include "export/output.hpp"
#include "export/writers/xlsx/xlsx_new.hpp"

namespace ll::exports {
namespace {

// The length test comes first because size() - 4 would wrap round for a shorter path and make
// substr throw. Case is ignored, so "report.PDF" passes.
bool ends_with_pdf(std::string_view path) {
  return path.size() >= 4 && cells::ascii_iequals(path.substr(path.size() - 4), ".pdf");
}

}  // namespace

Status export_excel(const std::vector<std::vector<std::string>>& data, const std::string& path) {
  // The new-workbook writer's limits, escapes and error texts.
  auto staged = StagedOutput::prepare(path_from_utf8(path));
  if (!staged) return fail(std::move(staged.error()));
  // The writer fills the staged path, not `path` itself; if it fails, the return skips the commit.
  if (auto st = write_xlsx_text_rows(data, staged->path_text()); !st) return st;
  return staged->commit();
}

Status write_pdf_bytes(const std::string& path, const std::vector<std::uint8_t>& data) {
  // Checked before anything touches the disk, so a refused name creates neither folder nor file.
  if (!ends_with_pdf(path))
    return fail("Refusing to save a PDF under a name that does not end in .pdf: " + path);
  const std::filesystem::path target = path_from_utf8(path);
  const std::filesystem::path parent = target.parent_path();
  // A bare file name such as "out.pdf" has an empty parent, and there is no folder to create.
  if (!parent.empty()) {
    std::error_code ec;
    const auto st = std::filesystem::status(parent, ec);
    // A status error also leads to the creation attempt, whose own error is then the one reported.
    if (ec || !std::filesystem::exists(st)) {
      std::filesystem::create_directories(parent, ec);
      if (ec) return fail(ec.message());
    }
  }
  auto staged = StagedOutput::prepare(target);
  if (!staged) return fail(std::move(staged.error()));
  auto out = BufferedOutput::create(staged->path());
  if (!out) return fail(std::move(out.error()));
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  if (auto st = out->write(bytes); !st) return st;
  // Closed before the commit and checked, so that an error reported only on closing still prevents
  // the commit.
  if (auto st = out->close(); !st) return st;
  return staged->commit();
}

}  // namespace ll::exports
