// Output files of the exports: the destination folder, and the 8192-byte buffered writer
// that every text-like writer goes through.
#pragma once
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "cells/emitter.hpp"
#include "cells/status.hpp"

namespace ll::exports {

// A path from UTF-8 text (never through a narrow code page).
[[nodiscard]] std::filesystem::path path_from_utf8(std::string_view text);

// Creates the parent folder of `destination` with its missing ancestors when its metadata
// cannot be read; a path without a parent, or an existing folder, is left alone.
// Error: "Failed to create directory: <system text>".
[[nodiscard]] Status prepare_parent_folder(const std::filesystem::path& destination);

// Fails when `destination` is the same file as `source` (both must exist for that).
// Error: "Refusing to export onto the source file itself: <destination>".
[[nodiscard]] Status refuse_same_file(const std::filesystem::path& destination,
                                      const std::filesystem::path& source);

// The system's text for an errno value ("No such file or directory").
[[nodiscard]] std::string system_error_text(int errno_value);

// Where an export writes: a temporary file beside the destination that is moved over it only
// once the whole output is written and closed, so a failed export leaves the destination as
// it was (absent, or the earlier file). A destination that exists and is no regular file (a
// device, a pipe) is written in place; a symbolic link is followed. Not thread-safe.
class StagedOutput {
 public:
  // Picks the temporary name; nothing is created. Error: the system's text (an existing
  // destination that cannot be written, say).
  [[nodiscard]] static std::expected<StagedOutput, std::string> prepare(
      const std::filesystem::path& destination);

  StagedOutput(StagedOutput&&) noexcept;
  StagedOutput& operator=(StagedOutput&&) = delete;
  // Removes the temporary file unless commit() moved it.
  ~StagedOutput();

  // The path the writer opens, and the same as UTF-8 text.
  [[nodiscard]] const std::filesystem::path& path() const { return staged_; }
  [[nodiscard]] const std::string& path_text() const { return staged_text_; }

  // Moves the temporary file over the destination, with the earlier file's permissions. A
  // writer that created nothing (an export of no rows, where that makes no file) leaves the
  // destination alone. Error: the system's text.
  [[nodiscard]] Status commit();

 private:
  StagedOutput(std::filesystem::path destination, std::filesystem::path staged, bool in_place);
  std::filesystem::path destination_;
  std::filesystem::path staged_;
  std::string staged_text_;
  bool in_place_ = false;
  bool done_ = false;
};

// A file created for writing (a new file, or an existing one emptied) behind an 8192-byte
// buffer. Other handles may open the same path while it is open. The first failure sticks:
// every later write, flush and close answers it, so an output that lost bytes never closes
// as a success. Not thread-safe.
class BufferedOutput {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  // Error: the system's text alone (no prefix).
  [[nodiscard]] static std::expected<BufferedOutput, std::string> create(
      const std::filesystem::path& path);

  BufferedOutput(BufferedOutput&&) noexcept;
  BufferedOutput& operator=(BufferedOutput&&) noexcept;
  // Writes out what the buffer still holds and closes, ignoring errors: the release on an
  // error path, after which the file holds everything handed over.
  ~BufferedOutput();

  // Copies into the buffer, writing it out when full. Error: the system's text.
  [[nodiscard]] Status write(std::string_view bytes);
  [[nodiscard]] Status put(char byte) { return write(std::string_view(&byte, 1)); }
  // Writes out the buffer. Error: the system's text.
  [[nodiscard]] Status flush();

  // Fewer, larger system writes: what the buffer writes out is kept back, up to `bytes`,
  // until sync(), flush() or close(). Every call fails at the same point as without it, as
  // long as the owner calls sync() before anything that others can see (an event, an error
  // report): a failure of a held write then surfaces before that, as it would have.
  void hold_writes(std::size_t bytes);
  // Writes out what the buffer has written out and is kept back. Error: the system's text.
  [[nodiscard]] Status sync();
  // A write has failed: every later call answers that failure.
  [[nodiscard]] bool failed() const;
  // Flush, then close the file; both checked. Later writes fail.
  [[nodiscard]] Status close();

 private:
  struct State;
  explicit BufferedOutput(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// How much finished output a writer that writes only through its output holds back.
inline constexpr std::size_t kHeldOutputBytes = std::size_t{1} << 20;

// Events wait until the system has every byte that an output without held writes would
// have written before them, so that a failed write stops them where it would have. A
// failure that surfaces here, rather than in a write the writer sees, silences every later
// event. Used on one thread alone; without an output it passes events straight on.
class SyncedEmitter final : public Emitter {
 public:
  explicit SyncedEmitter(Emitter& app, BufferedOutput* out = nullptr) : app_(app), out_(out) {}
  void attach(BufferedOutput* out) { out_ = out; }
  void emit(std::string_view event, std::string payload_json) override {
    if (!silenced_ && out_ != nullptr && !out_->failed() && !out_->sync()) silenced_ = true;
    if (!silenced_) app_.emit(event, std::move(payload_json));
  }
  [[nodiscard]] bool silenced() const { return silenced_; }

 private:
  Emitter& app_;
  BufferedOutput* out_;
  bool silenced_ = false;
};

}  // namespace ll::exports
