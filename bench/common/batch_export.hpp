// One batch export measured in a child process of its own, for the export benchmarks.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "child.hpp"
#include "export/export.hpp"

namespace ll::bench {

// Exports `src` to `dst` as `format`; a failure prints "<label>: <error>" on stderr and gives
// a Run with ok false.
inline Run run_batch_export(const std::filesystem::path& src, const std::filesystem::path& dst,
                            std::string format, const ll::exports::ExportOptions& options,
                            std::uint32_t total_rows, const std::string& label = "export failed") {
  return in_child([&] {
    NullEmitter app;
    ll::exports::BatchExportRequest req;
    req.sourcePaths = {src.string()};
    req.destinationPath = dst.string();
    req.format = std::move(format);
    req.options = options;
    req.totalRows = total_rows;
    auto st = ll::exports::export_batch_task(app, std::move(req));
    if (!st) std::fprintf(stderr, "%s: %s\n", label.c_str(), st.error().c_str());
    return static_cast<bool>(st);
  });
}

}  // namespace ll::bench
