// The names under which a run keeps a subtitle file that it did not write:
// Film.srt becomes Film.srt.bak, or Film.srt.bak2, Film.srt.bak3, ... when
// that name is taken. Taking the advertisements off puts back the newest.
#pragma once

#include <functional>
#include <optional>

#include "batch/native_text.h"

namespace varnel {

// The `number`th backup name of `fileName`: ".bak" for 1, ".bak2" for 2, ...
NativeText BackupName(NativeView fileName, int number);

// The name a backup was made from: `backupName` without its ".bak" or ".bakN"
// (N from 2 on, without leading zeros); nothing for any other name.
std::optional<NativeText> NameBeforeBackup(NativeView backupName);

// A run takes the first free name of the row .bak, .bak2, .bak3, ...; so the
// newest backup of `fileName` is the last of that row that `exists`, and there
// is none when ".bak" is missing. `exists` is asked in the row's order.
std::optional<NativeText> NewestBackupName(NativeView fileName, const std::function<bool(NativeView)>& exists);

// How far the row is followed before a run or a removal gives up.
inline constexpr int kMostBackups = 1000;

}  // namespace varnel
