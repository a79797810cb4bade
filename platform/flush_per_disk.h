// The one full flush a batch of written-out files needs per file system or
// volume, shared by the hosts.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace varnel {

// Flushes, for each file system or volume (`diskOf`) the staged `writes` lie
// on, its newest write that was not flushed on its own (`flushed`), with
// `flush`, which returns 0 or why it failed: every change before it there is
// then durable too. Each such write then holds that flush's result in its
// `error`; a write flushed on its own keeps its own.
template <typename Write, typename DiskOf, typename Flush>
void FlushOncePerDisk(std::vector<Write>& writes, DiskOf diskOf, Flush flush) {
  using Disk = decltype(diskOf(writes.front()));
  using Error = decltype(flush(writes.front()));
  std::vector<std::pair<Disk, Error>> flushed;
  for (size_t i = writes.size(); i-- > 0;) {
    if (writes[i].flushed) continue;
    const Disk disk = diskOf(writes[i]);
    bool seen = false;
    for (const auto& done : flushed) seen = seen || done.first == disk;
    if (!seen) flushed.emplace_back(disk, flush(writes[i]));
  }
  for (Write& write : writes) {
    if (write.flushed) continue;
    for (const auto& [disk, error] : flushed) {
      if (disk == diskOf(write)) write.error = error;
    }
  }
}

}  // namespace varnel
