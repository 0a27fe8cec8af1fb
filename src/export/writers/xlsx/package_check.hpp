// Reads a finished zip package back before an export reports success, so that a part cut
// short on its way into the package (a temporary file that did not fit) is never delivered.
#pragma once
#include <filesystem>

#include "cells/status.hpp"

namespace ll::exports {

// Success when the package's central directory reads back and every part inflates in full to
// the size and checksum its entry records, each XML part (".xml", ".rels") ending with the end
// tag of its root element. Error: the bare cause, naming the part ("xl/worksheets/sheet1.xml
// is incomplete"). Reads the whole package once; allocates a fixed 64 KiB buffer.
[[nodiscard]] Status check_package(const std::filesystem::path& path);

}  // namespace ll::exports
