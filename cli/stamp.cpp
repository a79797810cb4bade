#include "cli/stamp.h"

#include <chrono>
#include <string>
#include <variant>

#include "batch/batch_job.h"
#include "cli/stamp_options.h"
#include "platform/encoding.h"
#include "platform/host.h"
#include "varnel_version.h"

namespace varnel {

namespace {

// A path as printed: control characters (a newline in a name, a terminal
// escape) are shown as \n, \t or \xNN, so that every path stays on one line
// and nothing in a name can drive the terminal.
std::string PrintablePath(NativeView path) {
  std::string text = Utf8FromNative(path);
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    }
  }
  return shown;
}

// The window side of a command-line run: settings from the command line; the
// status texts of the window are not shown (progress comes from the host).
class StampWindow : public BatchWindow {
 public:
  explicit StampWindow(const JobSettings& settings) : settings_(settings) {}
  JobSettings ReadJobSettings() override { return settings_; }
  void SetStartButtonCaption(NativeView) override {}
  void SetStatusText(NativeView) override {}
  bool ShowsProgress() const override { return false; }
  void ShowMessageBox(NativeView, unsigned, NativeView) override {}

 private:
  const JobSettings& settings_;
};

// The real file system, with what the command line adds: dry runs, leaving
// existing files alone, reporting failures, and progress on a terminal.
class StampHost : public SystemHost {
 public:
  StampHost(const StampOptions& options, StampStreams streams) : options_(options), streams_(streams) {}
  int skipped = 0;
  int failed = 0;
  int unlisted = 0;

  std::unique_ptr<FolderListing> ListFolder(const NativeText& folder) override {
    FailureReason why;
    return Opened(OpenFolderListing(folder, &why), folder, why);
  }

  void BackupMade(NativeView path, NativeView backupPath) override {
    if (!options_.quiet) List("backup: " + PrintablePath(path) + " -> " + PrintablePath(backupPath));
  }

  void Merged(NativeView path) override {
    if (!options_.quiet) List("merged: " + PrintablePath(path));
  }

  // Not a failure: the file stays as it was, and a movie none of whose own
  // subtitles take the advertisements gets a file of its own.
  void NotMerged(NativeView path, std::string_view reason) override {
    List("not merged: " + PrintablePath(path) + ": " + std::string(reason));
  }

  // Nothing is written beside the movie: counted as skipped.
  void MovieSkipped(NativeView path, std::string_view reason) override {
    ++skipped;
    List("not merged: " + PrintablePath(path) + ": " + std::string(reason));
  }

  // Takes the progress line off the terminal before anything else is printed.
  void ClearProgress() {
    if (!progressShown_) return;
    streams_.err.Write("\r\x1b[K");
    streams_.err.Flush();
    progressShown_ = false;
  }

 private:
  // An open folder of the run, through which this host sees every subfolder
  // and file.
  class Folder : public FolderListing {
   public:
    Folder(StampHost& host, std::unique_ptr<SystemFolder> open) : host_(host), open_(std::move(open)) {}
    bool Next(FolderEntry& entry) override { return open_->Next(entry); }
    std::unique_ptr<FolderListing> OpenSubfolder(const NativeText& name, NativeView path) override {
      FailureReason why;
      return host_.Opened(open_->OpenSubfolder(name, path, &why), path, why);
    }
    bool WriteWholeFile(const NativeText& name, NativeView path, std::string_view bytes) override {
      return host_.Write(*open_, name, path, bytes);
    }
    std::vector<FailedWrite> CommitWrites() override {
      std::vector<FailedWrite> failed = open_->CommitWrites();
      for (const FailedWrite& write : failed) {
        host_.why_ = write.why;
        host_.Done(false, "cannot write ", write.path);
      }
      return failed;
    }
    ExistingFile Inspect(const NativeText& name, NativeView path, size_t maxBytes) override {
      // Every existing file is left as it is: the write finds it and skips it.
      if (host_.options_.skipExisting) return {};
      return open_->Inspect(name, path, maxBytes);
    }
    bool MakeBackup(const NativeText& name, NativeView path, const NativeText& backupName, NativeView) override {
      if (host_.options_.dryRun) return true;
      return host_.Done(open_->MakeBackup(name, backupName, &host_.why_), "cannot back up ", path);
    }
    bool RestoreBackup(const NativeText& backupName, NativeView backupPath, const NativeText& name,
                       NativeView path) override {
      if (host_.options_.dryRun) {
        host_.List("restore: " + PrintablePath(backupPath) + " -> " + PrintablePath(path));
        return true;
      }
      return host_.Done(open_->RestoreBackup(backupName, name, &host_.why_), "cannot restore ", backupPath);
    }
    bool DeleteDocument(const NativeText& name, NativeView path) override {
      if (host_.options_.dryRun) {
        host_.List("remove: " + PrintablePath(path));
        return true;
      }
      return host_.Done(open_->DeleteDocument(name, &host_.why_), "cannot remove ", path);
    }

    std::unique_ptr<ByteSource> OpenForReading(const NativeText& name, NativeView path) override {
      return open_->OpenForReading(name, path);
    }

   private:
    StampHost& host_;
    std::unique_ptr<SystemFolder> open_;
  };

  std::unique_ptr<FolderListing> Opened(std::unique_ptr<SystemFolder> open, NativeView folder,
                                        const FailureReason& why) {
    ShowProgress(folder);
    if (!open) {
      ++unlisted;
      Report("cannot list " + PrintablePath(folder) + ": " + why);
      return nullptr;
    }
    return std::make_unique<Folder>(*this, std::move(open));
  }

  bool Write(SystemFolder& folder, const NativeText& name, NativeView path, std::string_view bytes) {
    if (options_.skipExisting && folder.Inspect(name, path, 0).exists) {
      ++skipped;
      return false;
    }
    if (options_.dryRun) {
      List(PrintablePath(path));
      return true;
    }
    return Done(folder.WriteWholeFile(name, path, bytes, &why_), "cannot write ", path);
  }

  // Counts and reports a failed operation on `path`, whose reason is in why_.
  bool Done(bool succeeded, const char* what, NativeView path) {
    if (succeeded) return true;
    ++failed;
    Report(what + PrintablePath(path) + ": " + why_);
    return false;
  }

  // One line of what a run did or would do.
  void List(const std::string& line) {
    ClearProgress();
    streams_.out.Write(line + '\n');
  }

  void Report(const std::string& message) {
    ClearProgress();
    streams_.err.Write("varnel-stamp: " + message + '\n');
  }

  void ShowProgress(NativeView folder) {
    if (options_.quiet || !streams_.errIsTerminal) return;
    auto now = std::chrono::steady_clock::now();
    if (now - lastProgress_ < std::chrono::milliseconds(200)) return;
    lastProgress_ = now;
    std::string shown = PrintablePath(folder);
    constexpr size_t kWidth = 70;
    if (shown.size() > kWidth) {
      size_t cut = shown.size() - kWidth;
      while (cut < shown.size() && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) ++cut;
      shown = "..." + shown.substr(cut);
    }
    streams_.err.Write("\rsearching " + shown + "\x1b[K");
    streams_.err.Flush();
    progressShown_ = true;
  }

  const StampOptions& options_;
  StampStreams streams_;
  FailureReason why_;  // why the last operation failed
  std::chrono::steady_clock::time_point lastProgress_{};
  bool progressShown_ = false;
};

}  // namespace

int RunStamp(const std::vector<NativeText>& args, StampStreams streams) {
  std::variant<StampOptions, UsageError> parsed = ParseStampOptions(args);
  if (const UsageError* error = std::get_if<UsageError>(&parsed)) {
    streams.err.Write("varnel-stamp: " + error->message + "\n" +
                      "Try 'varnel-stamp --help' for more information.\n");
    return 2;
  }
  const StampOptions& options = std::get<StampOptions>(parsed);
  if (options.action == StampOptions::Action::Help) {
    streams.out.Write(kStampUsage);
    return 0;
  }
  if (options.action == StampOptions::Action::Version) {
    streams.out.Write("varnel-stamp " VARNEL_VERSION "\n");
    return 0;
  }

  StampWindow window(options.settings);
  StampHost host(options, streams);
  {
    BatchJob job(window, host);
    if (options.action == StampOptions::Action::Remove) {
      job.RemoveAdvertisements(options.settings);
      host.ClearProgress();
      streams.out.Write("removed: " + std::to_string(job.state().filesRemoved) +
                        ", restored: " + std::to_string(job.state().backupsRestored) +
                        ", failed: " + std::to_string(host.failed) + '\n');
    } else {
      job.RunBatch();
      host.ClearProgress();
      streams.out.Write("written: " + std::to_string(job.state().filesWritten) +
                        ", skipped: " + std::to_string(host.skipped) + ", failed: " + std::to_string(host.failed) +
                        '\n');
    }
  }
  return host.failed > 0 || host.unlisted > 0 ? 1 : 0;
}

}  // namespace varnel
