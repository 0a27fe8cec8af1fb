/*
 * Turns a named page call into a run of one of the supplied bodies and one answer.
 * dispatch_command looks the name up in kCommands, then run_command wraps the call's responder in
 * a shared Reply and calls the command's function. That function reads its arguments through
 * ArgReader and rejects at the first bad one. read_excel and the batch and preview exports then
 * queue a blocking job whose completion callback answers later; the other three call their body
 * directly and answer before returning. Reply is the state shared by those callbacks and the
 * exception handlers.
 */
#include "shell/commands.hpp"

#include <cstring>
#include <expected>
#include <mutex>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "cells/cells.hpp"
#include "runtime/runtime.hpp"
#include "shell/args.hpp"

namespace ll::shell {
namespace {

using nlohmann::json;
using webview::Invocation;

// Bodies speak to an Emitter; the web-view layer hands us its own application handle.
class AppEmitter final : public Emitter {
 public:
  explicit AppEmitter(std::shared_ptr<webview::AppHandle> app) : app_(std::move(app)) {}
  void emit(std::string_view event, std::string payload_json) override {
    // With no application handle the event is dropped and the body carries on.
    if (app_) app_->emit(event, std::move(payload_json));
  }

 private:
  std::shared_ptr<webview::AppHandle> app_;
};

// The call's answer channel, spent by the first answer: a later one (after an unexpected
// throw, say) is dropped, so the page hears exactly once.
class Reply {
 public:
  explicit Reply(std::unique_ptr<webview::Responder> responder)
      : responder_(std::move(responder)) {}
  void resolve(std::string value_json) {
    if (auto r = take()) r->resolve(std::move(value_json));
  }
  void reject(std::string error_text) {
    if (auto r = take()) r->reject(std::move(error_text));
  }

 private:
  std::unique_ptr<webview::Responder> take() {
    // The lock covers only the pointer move, so the responder is called with the mutex free. A
    // moved-from unique_ptr is null, which is how a second caller learns that the answer is spent.
    std::lock_guard lock(mutex_);
    return std::move(responder_);
  }
  std::mutex mutex_;
  std::unique_ptr<webview::Responder> responder_;
};
using SharedReply = std::shared_ptr<Reply>;

// Moves a decoded argument into place, or keeps its error text. Chained with && so that
// arguments are read in order and reading stops at the first refusal.
template <class T, class U>
bool take_arg(std::expected<T, std::string>&& decoded, U& out, std::string& error) {
  if (!decoded) {
    error = std::move(decoded.error());
    return false;
  }
  out = std::move(*decoded);
  return true;
}

json_decode::Decoded<std::vector<std::string>> string_list(const json& v) {
  return json_decode::as_list(v, json_decode::as_string);
}
json_decode::Decoded<std::vector<std::uint64_t>> index_list(const json& v) {
  return json_decode::as_list(v, json_decode::as_u64);
}
json_decode::Decoded<std::vector<std::uint8_t>> byte_list(const json& v) {
  return json_decode::as_list(v, json_decode::as_u8);
}
// Decodes two levels: [["a","b"],["c"]] becomes a row of two texts and a row of one, with no
// equal-width check added here.
json_decode::Decoded<TextRows> text_rows(const json& v) {
  return json_decode::as_list(v, string_list);
}

// A data export's job on blocking_pool; the worker is free until `done` runs.
template <class Request, class Body>
void run_export_job(std::shared_ptr<AppEmitter> app, Request request, Body body,
                    const SharedReply& reply) {
  // Shared by the job and its callback: the job writes `result`, and the callback reads it
  // afterwards. Holding it through a pointer also lets the non-mutable job lambda move the request
  // out instead of copying it.
  struct Work {
    Request request;
    Status result;
  };
  auto work = std::make_shared<Work>(Work{std::move(request), {}});
  runtime::spawn_blocking(
      [work, app = std::move(app), body = std::move(body)] {
        work->result = body(*app, std::move(work->request));
      },
      [work, reply](std::expected<void, std::string> joined) {
        // `joined` has to be checked first: `result` starts as success and would still read so
        // after a throw. A throw reaches the page with a prefix, while an error the body returned
        // goes out unchanged.
        if (!joined) return reply->reject("Task panicked or failed to join: " + joined.error());
        if (!work->result) return reply->reject(std::move(work->result.error()));
        reply->resolve("null");
      });
}

void read_excel(Invocation& call, const Bodies& bodies, const SharedReply& reply) {
  auto app = std::make_shared<AppEmitter>(call.app);
  auto path = ArgReader(call.args, "read_excel").required("path", json_decode::as_string);
  if (!path) return reply->reject(std::move(path.error()));
  // The body returns nothing, so only a throw counts as failure, and "null" tells the page just
  // that the task ended. `bodies` is captured to keep the functions alive after this call returns.
  runtime::spawn_blocking([bodies, app = std::move(app),
                           path = std::move(*path)] { bodies->read_workbook_task(*app, path); },
                          [reply](std::expected<void, std::string> joined) {
                            if (!joined) return reply->reject("Task failed: " + joined.error());
                            reply->resolve("null");
                          });
}

void export_excel(Invocation& call, const Bodies& bodies, const SharedReply& reply) {
  const ArgReader args(call.args, "export_excel");
  TextRows data;
  std::string path;
  std::string error;
  const bool ok = take_arg(args.required("data", text_rows), data, error) &&
                  take_arg(args.required("path", json_decode::as_string), path, error);
  if (!ok) return reply->reject(std::move(error));
  // Runs to completion on the calling worker; a throw from here reaches run_command, which answers
  // instead.
  Status done = bodies->export_excel(data, path);
  if (!done) return reply->reject(std::move(done.error()));
  reply->resolve("null");
}

void save_pdf_file(Invocation& call, const Bodies& bodies, const SharedReply& reply) {
  const ArgReader args(call.args, "save_pdf_file");
  std::string path;
  std::vector<std::uint8_t> data;
  std::string error;
  // The path is read before the data here, the reverse of export_excel, so with both missing the
  // page is told about `path`.
  const bool ok = take_arg(args.required("path", json_decode::as_string), path, error) &&
                  take_arg(args.required("data", byte_list), data, error);
  if (!ok) return reply->reject(std::move(error));
  Status done = bodies->write_pdf_bytes(path, data);
  if (!done) return reply->reject(std::move(done.error()));
  reply->resolve("null");
}

void scan_directory(Invocation& call, const Bodies& bodies, const SharedReply& reply) {
  auto path = ArgReader(call.args, "scan_directory").required("path", json_decode::as_string);
  if (!path) return reply->reject(std::move(path.error()));
  const std::vector<std::string> found = bodies->scan_directory(*path);
  std::string list = "[";
  // The comma goes before every entry but the first, so no paths give "[]" and three paths take
  // two commas.
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i > 0) list += ',';
    cells::append_json_string(list, found[i]);
  }
  list += ']';
  reply->resolve(std::move(list));
}

void export_batch_data(Invocation& call, const Bodies& bodies, const SharedReply& reply) {
  auto app = std::make_shared<AppEmitter>(call.app);
  const ArgReader args(call.args, "export_batch_data");
  exports::BatchExportRequest request;
  // Two levels of absence: the outer optional is empty when the key is missing or null, and the
  // inner one is whatever the decoder returned.
  std::optional<std::optional<exports::CellStyleRows>> styles;
  std::string error;
  const bool ok =
      take_arg(args.required("sourcePaths", string_list), request.sourcePaths, error) &&
      take_arg(args.required("destinationPath", json_decode::as_string), request.destinationPath,
               error) &&
      take_arg(args.required("format", json_decode::as_string), request.format, error) &&
      take_arg(args.required("columns", index_list), request.columns, error) &&
      take_arg(args.required("options", bodies->export_options_arg), request.options, error) &&
      take_arg(args.required("totalRows", json_decode::as_u32), request.totalRows, error) &&
      take_arg(args.optional("cellStyles", bodies->cell_styles_arg), styles, error);
  if (!ok) return reply->reject(std::move(error));
  if (styles) request.cellStyles = std::move(*styles);
  run_export_job(
      std::move(app), std::move(request),
      [bodies](Emitter& e, exports::BatchExportRequest r) {
        return bodies->export_batch_task(e, std::move(r));
      },
      reply);
}

void export_preview_data(Invocation& call, const Bodies& bodies, const SharedReply& reply) {
  auto app = std::make_shared<AppEmitter>(call.app);
  const ArgReader args(call.args, "export_preview_data");
  exports::SheetsExportRequest request;
  std::string error;
  const bool ok =
      take_arg(args.required("sheets", bodies->sheets_arg), request.sheets, error) &&
      take_arg(args.required("destinationPath", json_decode::as_string), request.destinationPath,
               error) &&
      take_arg(args.required("format", json_decode::as_string), request.format, error) &&
      take_arg(args.required("options", bodies->export_options_arg), request.options, error) &&
      take_arg(args.required("columnsToInclude", index_list), request.columnsToInclude, error) &&
      take_arg(args.optional("sourcePath", json_decode::as_string), request.sourcePath, error);
  if (!ok) return reply->reject(std::move(error));
  run_export_job(
      std::move(app), std::move(request),
      [bodies](Emitter& e, exports::SheetsExportRequest r) {
        return bodies->export_sheets_task(e, std::move(r));
      },
      reply);
}

using Runner = void (*)(Invocation&, const Bodies&, const SharedReply&);
struct Command {
  std::string_view name;
  Runner run;
  bool at_once;  // on the dispatcher's thread, answered before it returns
};
constexpr Command kCommands[] = {
    {"read_excel", read_excel, false},
    {"export_excel", export_excel, false},
    {"save_pdf_file", save_pdf_file, true},
    {"scan_directory", scan_directory, false},
    {"export_batch_data", export_batch_data, false},
    {"export_preview_data", export_preview_data, false},
};
// The gate is wider than the table: names outside it are declined without a comparison.
constexpr std::size_t kShortestName = 10;
constexpr std::size_t kLongestName = 23;

const Command* find_command(std::string_view name) {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (const Command& c : kCommands) {
    // The lengths must match before memcmp reads name.size() bytes from both sides. The six names
    // differ in length, so a 14-byte name is compared with "scan_directory" alone.
    if (c.name.size() == name.size() && std::memcmp(c.name.data(), name.data(), name.size()) == 0)
      return &c;
  }
  return nullptr;
}

// Nothing is thrown past a command: an unexpected throw still answers the call.
void run_command(const Command& command, Invocation& call, const Bodies& bodies) {
  // Takes the responder out of the call, so from here on Reply is the only way to answer. It is
  // shared because a job's callback can outlive this function.
  auto reply = std::make_shared<Reply>(std::move(call.reply));
  try {
    command.run(call, bodies, reply);
  } catch (const std::exception& e) {
    reply->reject(fmt::format("Command {} failed: {}", command.name, e.what()));
  } catch (...) {
    reply->reject(fmt::format("Command {} failed", command.name));
  }
}

}  // namespace

bool dispatch_command(webview::Invocation&& call, Bodies bodies) {
  // Looked up before anything is moved, so a declined call goes back intact.
  const Command* command = find_command(call.name);
  if (command == nullptr) return false;
  if (command->at_once) {
    run_command(*command, call, bodies);
    return true;
  }
  // std::function needs a copyable target and an Invocation holds a unique_ptr, so the call is put
  // behind a shared_ptr. The handler below also needs its own hold on the call if spawn throws.
  auto owned = std::make_shared<Invocation>(std::move(call));
  try {
    // `command` points into the constexpr table, which has static storage, so the detached task
    // may keep the bare pointer.
    runtime::spawn(
        [command, owned, bodies = std::move(bodies)] { run_command(*command, *owned, bodies); });
  } catch (...) {
    // Nothing may be thrown back into the event loop; the call is ours now, so answer it.
    if (owned->reply)
      owned->reply->reject(
          fmt::format("Command {} failed: its task could not be started", command->name));
  }
  return true;
}

}  // namespace ll::shell
