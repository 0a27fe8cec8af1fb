#include "export/writers/xlsx/deflate.hpp"

#include <sched.h>
#include <zlib.h>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ll::exports {
namespace {

// Level 2 of igzip: measured here both faster and smaller than its level 1 on sheet text
// (1.6 GB/s, 8.7 % against 1.4 GB/s, 8.8 %); zlib's fastest level gives 0.2 GB/s.
constexpr int kLevel = 2;
constexpr std::size_t kLevelBuffer = ISAL_DEF_LVL2_DEFAULT;

// Stored blocks: what deflate falls back to when compressing would not fit the room.
void store_chunk(std::string_view in, DeflatedChunk& out) {
  out.storage.clear();
  for (std::size_t at = 0; at < in.size(); at += 0xFFFF) {
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(0xFFFF, in.size() - at));
    const auto nn = static_cast<std::uint16_t>(~n);
    const std::uint8_t head[5] = {0x00, static_cast<std::uint8_t>(n),
                                  static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(nn),
                                  static_cast<std::uint8_t>(nn >> 8)};
    out.storage.insert(out.storage.end(), head, head + 5);
    out.storage.insert(out.storage.end(), in.begin() + static_cast<std::ptrdiff_t>(at),
                       in.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.size = out.storage.size();
}

}  // namespace

void deflate_chunk(std::string_view in, DeflatedChunk& out) {
  out.crc = crc32_of(in);
  out.raw_size = in.size();
  out.size = 0;
  if (in.empty()) return;
  thread_local std::vector<std::uint8_t> level_buffer(kLevelBuffer);
  // Incompressible input grows by a few bytes per 64 KiB stored block.
  const std::size_t room = in.size() + in.size() / 16 + 1024;
  if (out.storage.size() < room) out.storage.resize(room);
  isal_zstream stream;
  isal_deflate_stateless_init(&stream);
  stream.level = kLevel;
  stream.level_buf = level_buffer.data();
  stream.level_buf_size = static_cast<std::uint32_t>(level_buffer.size());
  stream.flush = FULL_FLUSH;  // byte-aligned and not final, so chunks concatenate
  stream.end_of_stream = 0;
  stream.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<std::uint32_t>(in.size());
  stream.next_out = out.storage.data();
  stream.avail_out = static_cast<std::uint32_t>(out.storage.size());
  if (isal_deflate_stateless(&stream) != COMP_OK) {
    store_chunk(in, out);
    return;
  }
  out.size = stream.total_out;
}

std::uint32_t crc32_of(std::string_view bytes) {
  return crc32_gzip_refl(0, reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                         bytes.size());
}

std::uint32_t crc32_join(std::uint32_t a, std::uint32_t b, std::uint64_t b_size) {
  return static_cast<std::uint32_t>(crc32_combine64(a, b, static_cast<z_off64_t>(b_size)));
}

unsigned ChunkDeflater::default_workers() {
  cpu_set_t set;
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
  // Formatting rows is the bottleneck: a few workers keep up with it.
  return std::min(cores > 0 ? cores - 1 : 0u, 3u);
}

struct ChunkDeflater::Pool {
  struct Job {
    std::string input;
    DeflatedChunk output;
    bool done = false;
  };

  explicit Pool(unsigned workers) : limit(2 * workers) {
    for (unsigned i = 0; i < workers; ++i) threads.emplace_back([this] { run(); });
  }
  ~Pool() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    for (std::thread& t : threads) t.join();
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stopping || next_free < jobs.size(); });
      if (next_free >= jobs.size()) return;  // stopping, nothing left
      Job& job = *jobs[next_free++];
      lock.unlock();
      deflate_chunk(job.input, job.output);
      lock.lock();
      job.done = true;
      finished.notify_all();
    }
  }

  // Hands the finished jobs at the front to `sink`; with `all`, waits for every job.
  Status deliver(const Sink& sink, bool all, std::size_t keep_at_most) {
    std::unique_lock lock(mutex);
    for (;;) {
      if (jobs.empty()) return {};
      const bool must_wait = all || jobs.size() > keep_at_most;
      if (!jobs.front()->done) {
        if (!must_wait) return {};
        finished.wait(lock, [this] { return jobs.front()->done; });
      }
      std::unique_ptr<Job> job = std::move(jobs.front());
      jobs.pop_front();
      --next_free;
      lock.unlock();
      Status st = sink(job->output);
      job->input.clear();
      spare.push_back(std::move(job));
      if (!st) {
        drop_all();
        return st;
      }
      lock.lock();
    }
  }

  // After a failed sink: let the workers finish what they took, then forget everything.
  void drop_all() {
    std::unique_lock lock(mutex);
    finished.wait(lock, [this] {
      return std::all_of(jobs.begin(), jobs.begin() + static_cast<std::ptrdiff_t>(next_free),
                         [](const auto& j) { return j->done; });
    });
    jobs.clear();
    next_free = 0;
  }

  std::size_t limit;
  std::mutex mutex;
  std::condition_variable wake, finished;
  std::deque<std::unique_ptr<Job>> jobs;  // in submission order; [0, next_free) taken by workers
  std::size_t next_free = 0;
  std::vector<std::unique_ptr<Job>> spare;  // only the producer touches it
  bool stopping = false;
  std::vector<std::thread> threads;
};

ChunkDeflater::ChunkDeflater(unsigned workers)
    : pool_(workers > 0 ? std::make_unique<Pool>(workers) : nullptr) {}

ChunkDeflater::~ChunkDeflater() = default;

Status ChunkDeflater::submit(std::string& chunk, const Sink& sink) {
  if (!pool_) {
    deflate_chunk(chunk, inline_);
    chunk.clear();
    return sink(inline_);
  }
  std::unique_ptr<Pool::Job> job;
  if (!pool_->spare.empty()) {
    job = std::move(pool_->spare.back());
    pool_->spare.pop_back();
  } else {
    job = std::make_unique<Pool::Job>();
  }
  job->done = false;
  std::swap(job->input, chunk);
  {
    std::lock_guard lock(pool_->mutex);
    pool_->jobs.push_back(std::move(job));
  }
  pool_->wake.notify_one();
  return pool_->deliver(sink, false, pool_->limit);
}

Status ChunkDeflater::drain(const Sink& sink) {
  if (!pool_) return {};
  return pool_->deliver(sink, true, 0);
}

}  // namespace ll::exports
