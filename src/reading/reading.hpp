// The reading side's commands: a file streamed to the page as events, and the folder scan.
#pragma once
#include <string>
#include <vector>

#include "cells/emitter.hpp"

namespace ll::reading {

// Streams the file's sheets as "sheet-meta" / "sheet-chunk" events, then "file-done"; a
// workbook that cannot be opened gives "excel-error" alone. Runs on a blocking_pool thread.
void read_workbook_task(Emitter& app, const std::string& path);

// The supported files (xlsx, xls, csv) at or below `path`, in the order found. Never fails.
[[nodiscard]] std::vector<std::string> scan_directory(const std::string& path);

}  // namespace ll::reading
