/*
 * Builds and parses the row of backup names. BackupName adds ".bak" and, from 2 on, a number.
 * NameBeforeBackup reverses this by taking off the trailing digits and a ".bak" in either case,
 * and it refuses "1" and leading zeros. NewestBackupName asks the caller's `exists` about each
 * name in order.
 */
#include "batch/backup_names.h"

#include "batch/job_settings.h"

namespace varnel {

namespace {

constexpr NativeView kBackupSuffix = VARNEL_NATIVE(".bak");

}  // namespace

NativeText BackupName(NativeView fileName, int number) {
  NativeText name(fileName);
  name += kBackupSuffix;
  // Number 1 gets no digits: number 3 gives "Film.srt.bak3", and number 1 gives "Film.srt.bak".
  if (number > 1) name += NativeDecimal(number);
  return name;
}

std::optional<NativeText> NameBeforeBackup(NativeView backupName) {
  size_t digits = 0;
  while (digits < backupName.size() && backupName[backupName.size() - 1 - digits] >= '0' &&
         backupName[backupName.size() - 1 - digits] <= '9') {
    ++digits;
  }
  const NativeView number = backupName.substr(backupName.size() - digits);
  // ".bak1" and ".bak02" are names no run makes.
  if (digits > 0 && (number.front() == '0' || number == VARNEL_NATIVE("1"))) return std::nullopt;
  const NativeView rest = backupName.substr(0, backupName.size() - digits);
  // The suffix alone, with nothing before it, names no file, so it is refused.
  if (rest.size() <= kBackupSuffix.size()) return std::nullopt;
  // In any case: Windows finds Film.srt.BAK by the name Film.srt.bak.
  const NativeView suffix = rest.substr(rest.size() - kBackupSuffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (UpperAscii(suffix[i]) != UpperAscii(kBackupSuffix[i])) return std::nullopt;
  }
  return NativeText(rest.substr(0, rest.size() - kBackupSuffix.size()));
}

std::optional<NativeText> NewestBackupName(NativeView fileName, const std::function<bool(NativeView)>& exists) {
  std::optional<NativeText> newest;
  for (int number = 1; number <= kMostBackups; ++number) {
    NativeText name = BackupName(fileName, number);
    // The first missing number ends the search. With only .bak and .bak3 present, .bak is the
    // newest.
    if (!exists(name)) break;
    newest = std::move(name);
  }
  return newest;
}

}  // namespace varnel
