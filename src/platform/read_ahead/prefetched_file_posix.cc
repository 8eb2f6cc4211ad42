// A file read ahead, and the plain read of one; see prefetched_file_posix.h.
#include "platform/read_ahead/prefetched_file_posix.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "platform/disk/file_access_posix.h"
#include "platform/dos/dos_error.h"

namespace kaplor::platform::read_ahead {

// Only a read starting exactly where a range starts is served: 512 bytes held from 0 cover 128
// bytes at 0, but not 128 at 128.
const std::vector<std::uint8_t>* PrefetchedFile::Covering(std::int64_t offset, std::size_t size) const {
  for (std::size_t k = 0; k < ranges.size() && k < bytes.size(); ++k) {
    if (ranges[k].StartIn(length) == offset && bytes[k].size() >= size) return &bytes[k];
  }
  return nullptr;
}

void PrefetchedFile::ReadAt(std::int64_t offset, std::span<std::uint8_t> into) const {
  if (const std::vector<std::uint8_t>* held = Covering(offset, into.size())) {
    std::copy_n(held->begin(), into.size(), into.begin());
    return;
  }
  // Nothing held fits, so a temporary job opens the file again by its path and reads just this
  // stretch.
  PrefetchedFile now(host_path, {ReadRange{offset, static_cast<std::int64_t>(into.size())}});
  ReadAhead(now);
  if (!now.regular) {
    const int failed = now.error != 0 ? now.error : ENOENT;
    DosFailure failure(DosErrorFromErrno(failed), DosOperation::kRead, failed);
    failure.NameHostPath(host_path);
    throw failure;
  }
  std::copy_n(now.bytes.front().begin(), into.size(), into.begin());
}

// Leaves bytes alone, so ReadAhead can resize into memory already allocated; until regular is true
// again the contents are stale. The relaxed stores order nothing, so handing the job to another
// thread needs its own synchronisation.
void PrefetchedFile::Reuse(std::string path, const std::vector<ReadRange>& stretches) {
  host_path = std::move(path);
  directory = -1;
  links = -1;
  name_at = 0;
  ranges.assign(stretches.begin(), stretches.end());
  state.store(State::kQueued, std::memory_order_relaxed);
  regular = false;
  error = 0;
  length = -1;
  worked.reset();
  work_claimed.store(false, std::memory_order_relaxed);
}

bool ReadAhead(PrefetchedFile& job) {
  bool waited = false;
  // With a held directory only the name's tail is opened: "/a/b/X.DAT" with name_at 5 gives
  // "X.DAT".
  const posix::RegularForReading opened =
      posix::OpenForReadingIfRegular(job.directory >= 0 ? job.directory : AT_FDCWD,
                                     job.host_path.c_str() + (job.directory >= 0 ? job.name_at : 0), job.links);
  job.error = opened.error;
  if (!opened.fd.valid()) return waited;
  const HostFd& fd = opened.fd;
  job.length = opened.status.st_size;
  job.bytes.resize(job.ranges.size());
  for (std::size_t k = 0; k < job.ranges.size(); ++k) {
    const ReadRange& range = job.ranges[k];
    std::vector<std::uint8_t>& bytes = job.bytes[k];
    bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(range.size, 0)));
    const std::int64_t start = range.StartIn(job.length);
    std::size_t got = 0;
    if (start >= 0) {
      const posix::ReadOutcome outcome = posix::ReadStretch(fd.get(), start, bytes, waited);
      job.error = outcome.error;
      got = outcome.got;
    }
    // Zeros whatever the read did not fill, since a reused buffer may hold another file's bytes:
    // 100 read of 128 leaves 28 zeros.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.end(), std::uint8_t{0});
    // Stopping here keeps the first error from being overwritten by a later range.
    if (job.error != 0) {
      job.bytes.resize(k + 1);
      break;
    }
  }
  // One failed range makes the whole job unusable, even if earlier ranges were read.
  job.regular = job.error == 0;
  return waited;
}

}  // namespace kaplor::platform::read_ahead
