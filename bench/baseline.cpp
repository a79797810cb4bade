// varnel-bench-baseline: only what a stamping run needs, in plain C++ against
// the system, as the practical limit for varnel-stamp.
//
//   varnel-bench-baseline DOCUMENT SRT|SSA EXT,EXT,... FOLDER
//
// One directory read per folder, one create-write-close per movie with the
// bytes of DOCUMENT, over the same movies as varnel-stamp finds
// (movie_walk.h). It neither guards the old file against a failed write nor
// reports more than the count, which is what makes it a limit.
#include <fcntl.h>
#include <unistd.h>

#include "movie_walk.h"

namespace {

void Stamp(bench::Job& job, const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    ++job.failed;
    return;
  }
  bool ok = write(fd, job.document.data(), job.document.size()) ==
            static_cast<ssize_t>(job.document.size());
  ok = close(fd) == 0 && ok;
  ++(ok ? job.written : job.failed);
}

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, "varnel-bench-baseline", Stamp); }
