// varnel-bench-safe: the naive safe writer, the second reference of the
// benchmark: what crash safety costs when it is done one file at a time.
//
//   varnel-bench-safe DOCUMENT SRT|SSA EXT,EXT,... FOLDER
//
// The same walk as the baseline (movie_walk.h); for every movie the bytes of
// DOCUMENT go into a new temporary file beside it, which is flushed to the
// disk (fsync) and then renamed over the subtitle's name. After a power cut
// a subtitle file then holds the whole document or what it held before.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "movie_walk.h"

namespace {

// The permissions a plain create would give, as the baseline's files get.
mode_t CreateMode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
  }();
  return mode;
}

void Stamp(bench::Job& job, const std::string& path) {
  std::string temporary = path.substr(0, path.rfind('/') + 1) + ".bench-safe-XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    ++job.failed;
    return;
  }
  bool ok = fchmod(fd, CreateMode()) == 0 &&
            write(fd, job.document.data(), job.document.size()) == static_cast<ssize_t>(job.document.size()) &&
            fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temporary.c_str());
  ++(ok ? job.written : job.failed);
}

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, "varnel-bench-safe", Stamp); }
