// The page holds only each sheet's first rows (the preview window); an export of its sheets
// takes the rest of each sheet from the source file.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cells/cells.hpp"
#include "cells/status.hpp"
#include "export/export.hpp"
#include "sources/sources.hpp"

namespace ll::exports {

// Rows of a sheet that the reading side sends to the page.
inline constexpr std::size_t kPreviewWindow = 500;

// The page's text of a cell: null "", booleans "true"/"false", numbers as the page's
// number-to-text prints them (no fraction when integral, exponent from 1e21 and below 1e-6).
[[nodiscard]] std::string page_cell_text(const cells::JsonCell& cell);
[[nodiscard]] std::string page_number_text(double v);

// Whether the page's columns are the source's `width` columns in their order (no map, or
// the map 0, 1, ..., width - 1).
[[nodiscard]] bool columns_as_in_source(const MultiSheetData& sheet, std::uint64_t width);

// One row past the window in the page's columns, borrowed for the call.
using TailRowFn = std::function<Status(std::span<const std::string> row)>;
// One row past the window as the source holds it (not mapped), borrowed for the call; a
// delimited source gives its fields as texts.
using RawTailRowFn = std::function<Status(std::span<const cells::JsonCell> row)>;

// Makes the output bytes of one row past the window from its page texts alone, so that the
// stream's workers can make them; each thread uses its own.
class TailRowBytes {
 public:
  virtual ~TailRowBytes() = default;
  virtual void make(std::span<const std::string> row, std::string& out) = 0;
};
using TailBytesFactory = std::function<std::unique_ptr<TailRowBytes>()>;
// A row past the window in the page's columns and the bytes made of it, borrowed for the call.
using TailBytesRowFn =
    std::function<Status(std::span<const std::string> row, std::string_view bytes)>;

// The source's rows past the window of each page sheet, read from the file each time they
// are asked for, so that no pass holds them. A page sheet takes the rows of the source sheet
// of its name (the first page sheet of that name; "Data" for delimited text) as page texts
// mapped through its sourceColumns, with no styles.
//
// The first pass over a sheet finds and counts its rows: a source that cannot be opened, or
// fails before any row past the window, gives none (the page's rows are all that could be
// read). Failing later, or a sourceColumns entry past the source's width, is an error:
// "Failed to read the rows past the preview from <path>: <cause>". Every later pass must see
// the same file and the same number of rows, else it fails with the same prefix, so that a
// source that changed or vanished in between never gives a short output reported as success.
class SourceTails {
 public:
  // `tuning` spreads the reading of a delimited source over threads; tests force it, the
  // rows do not depend on it.
  SourceTails(std::span<const MultiSheetData> sheets, std::string source_path,
              const sources::StreamTuning& tuning = {});
  SourceTails(SourceTails&&) noexcept;
  SourceTails& operator=(SourceTails&&) noexcept;
  ~SourceTails();

  // Visits the rows past the window of page sheet `sheet`, in source order; none when it has
  // none. An error of `fn` stops the reading and is returned unchanged.
  [[nodiscard]] Status for_each(std::size_t sheet, const TailRowFn& fn);
  // The same rows as the source holds them, for passes that only need to know which rows
  // are kept: cheaper, since no page text is made.
  [[nodiscard]] Status for_each_raw(std::size_t sheet, const RawTailRowFn& fn);
  // for_each with each row's bytes, made by TailRowBytes from `make` on the workers.
  [[nodiscard]] Status for_each_with_bytes(std::size_t sheet, const TailBytesFactory& make,
                                           const TailBytesRowFn& fn);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ll::exports
