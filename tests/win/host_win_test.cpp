// The Windows host against a folder tree of the test's own.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <vector>

#include "platform/encoding.h"
#include "platform/host.h"
#include "platform/long_path_win.h"
#include "platform/reparse_point_win.h"
#include "temp_folder.h"

namespace varnel {
namespace {

using testing::TempFolder;
using testing::Utf8;

// A name with characters that code page 936 cannot hold (Hangul, and an
// emoji outside the Basic Multilingual Plane).
constexpr wchar_t kForeignName[] = L"영화\U0001F3AC.avi";

TEST(WinListing, EveryEntryWhateverTheCodePage) {
  TempFolder tree;
  tree.AddFile(L"Film.avi");
  tree.AddFile(L"电影.flv");
  tree.AddFile(kForeignName);
  tree.AddFolder(L"sub");

  std::map<std::wstring, bool> entries;  // name -> isFolder
  std::unique_ptr<FolderListing> listing = OpenFolderListing(tree.root());
  ASSERT_TRUE(listing);
  FolderEntry entry;
  while (listing->Next(entry)) {
    EXPECT_FALSE(entry.isLink) << Utf8(entry.name);
    entries[entry.name] = entry.isFolder;
  }
  EXPECT_FALSE(listing->Next(entry));  // stays at the end

  const std::map<std::wstring, bool> expected{{L".", true},         {L"..", true},
                                              {L"Film.avi", false}, {L"电影.flv", false},
                                              {kForeignName, false}, {L"sub", true}};
  EXPECT_EQ(entries, expected);
  // The same without the trailing separator.
  EXPECT_TRUE(OpenFolderListing(tree.root().substr(0, tree.root().size() - 1)));
}

TEST(WinListing, UnlistableFolderSaysWhy) {
  TempFolder tree;
  FailureReason why;
  EXPECT_EQ(OpenFolderListing(tree.Path(L"missing\\"), &why), nullptr);
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(OpenFolderListing(tree.AddFile(L"file") + L"\\", &why), nullptr);
}

TEST(WinWrite, CreatesAndReplacesWholeFiles) {
  TempFolder tree;
  EXPECT_TRUE(WriteWholeFile(tree.Path(L"new.SRT"), "abc"));
  EXPECT_TRUE(WriteWholeFile(tree.Path(L"empty.SRT"), ""));
  EXPECT_TRUE(WriteWholeFile(tree.Path(L"영화\U0001F3AC.SRT"), "x"));
  tree.AddFile(L"old.SRT", "a much longer old content");
  EXPECT_TRUE(WriteWholeFile(tree.Path(L"old.SRT"), "new"));
  // Nothing else is left beside them: no temporary copy.
  EXPECT_EQ(tree.Snapshot(), "empty.SRT = \nnew.SRT = abc\nold.SRT = new\n" + Utf8(L"영화\U0001F3AC.SRT") + " = x\n");
}

// A film read as the container readers read it: the ranges announced are
// fetched together, and every read, inside them or not, gives the file's own
// bytes; the film is shared with a program writing it meanwhile.
TEST(WinRead, AnnouncedRangesAndOtherReadsGiveTheFilmsBytes) {
  TempFolder tree;
  std::string film(3 << 20, '\0');
  for (size_t i = 0; i < film.size(); ++i) film[i] = static_cast<char>((i * 7919) >> 5);
  tree.AddFile(kForeignName, film);
  std::unique_ptr<SystemFolder> folder = OpenFolderListing(tree.root());
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->OpenForReading(L"missing.mkv", tree.Path(L"missing.mkv")), nullptr);
  std::unique_ptr<ByteSource> source = folder->OpenForReading(kForeignName, tree.Path(kForeignName));
  ASSERT_TRUE(source);
  ASSERT_EQ(source->Size(), film.size());
  // Another program may go on writing the film.
  HANDLE writer = CreateFileW(testing::LongForm(tree.Path(kForeignName)).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);

  const std::vector<ByteRange> announced{{10, 100}, {5000, 70000}, {2 << 20, 4096}, {film.size() - 50, 4096}};
  source->WillRead(announced);
  const ByteRange reads[] = {{10, 100},     {20, 50},       {5000, 70000},       {4990, 100},
                             {2 << 20, 4096}, {1 << 20, 300000}, {film.size() - 50, 50}, {film.size() - 10, 100}};
  for (const ByteRange& read : reads) {
    SCOPED_TRACE(std::to_string(read.offset) + "+" + std::to_string(read.length));
    std::string bytes(read.length, '?');
    bytes.resize(source->ReadAt(read.offset, bytes));
    EXPECT_EQ(bytes, film.substr(read.offset, read.length));
  }
}

// An open folder's writes: where the system can write a file out without a
// flush of the disk's cache, staged and put in place by the commit; where it
// cannot (Wine among them), put in place at once, unless staging is asked
// for, which is how the staged writes are tested here.
TEST(WinWrite, StagedWritesAppearAtTheCommit) {
  const bool systemStages = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtFlushBuffersFileEx") != nullptr;
  for (const bool askToStage : {false, true}) {
    SCOPED_TRACE(askToStage ? "staging asked for" : "as the system allows");
    StageWritesWithoutWriteOut(askToStage);
    TempFolder tree;
    tree.AddFile(L"old.SRT", "old");
    tree.AddFile(L"locked.SRT", "locked");
    std::unique_ptr<SystemFolder> folder = OpenFolderListing(tree.root());
    ASSERT_TRUE(folder);
    FailureReason why;
    EXPECT_TRUE(folder->WriteWholeFile(L"new.SRT", tree.Path(L"new.SRT"), "abc", &why)) << why;
    EXPECT_TRUE(folder->WriteWholeFile(L"old.SRT", tree.Path(L"old.SRT"), "replaced", &why)) << why;
    const bool staged = systemStages || askToStage;
    // A file made read-only after its write was staged is refused at the
    // commit, and left as it is.
    EXPECT_TRUE(folder->WriteWholeFile(L"locked.SRT", tree.Path(L"locked.SRT"), "not this", &why) || !staged);
    EXPECT_EQ(GetFileAttributesW(tree.Path(L"new.SRT").c_str()) != INVALID_FILE_ATTRIBUTES, !staged);
    SetFileAttributesW(tree.Path(L"locked.SRT").c_str(), FILE_ATTRIBUTE_READONLY);
    const std::vector<FailedWrite> failed = folder->CommitWrites();
    if (staged) {
      ASSERT_EQ(failed.size(), 1u);
      EXPECT_EQ(failed[0].path, tree.Path(L"locked.SRT"));
      EXPECT_FALSE(failed[0].why.empty());
    } else {
      EXPECT_TRUE(failed.empty());
    }
    SetFileAttributesW(tree.Path(L"locked.SRT").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(tree.Snapshot(), std::string("locked.SRT = ") + (staged ? "locked" : "not this") +
                                   "\nnew.SRT = abc\nold.SRT = replaced\n");
  }
  StageWritesWithoutWriteOut(false);
}

// The attributes are checked by the host itself: Wine, run as root, would
// let the system replace such files.
TEST(WinWrite, RefusesWhatItMustNotReplace) {
  TempFolder tree;
  struct Case {
    const wchar_t* name;
    DWORD attributes;
    FailureReason reason;
  } cases[] = {
      {L"ro.SRT", FILE_ATTRIBUTE_READONLY, "the existing file is read-only"},
      {L"hidden.SRT", FILE_ATTRIBUTE_HIDDEN, "the existing file is hidden"},
      {L"system.SRT", FILE_ATTRIBUTE_SYSTEM, "the existing file is a system file"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetFileAttributesW(tree.AddFile(c.name, "keep").c_str(), c.attributes));
  }
  tree.AddFolder(L"dir.SRT");
  const std::string before = tree.Snapshot();

  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.name));
    FailureReason why;
    EXPECT_FALSE(WriteWholeFile(tree.Path(c.name), "new", &why));
    EXPECT_EQ(why, c.reason);
  }
  FailureReason why;
  EXPECT_FALSE(WriteWholeFile(tree.Path(L"dir.SRT"), "new", &why));
  EXPECT_EQ(why, "a folder of that name exists");
  EXPECT_FALSE(WriteWholeFile(tree.Path(L"missing\\x.SRT"), "new", &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(WriteWholeFile(L"", "new", &why));
  EXPECT_EQ(why, "empty path");
  EXPECT_EQ(tree.Snapshot(), before);
}

TEST(WinWrite, LeavesAFileOpenElsewhereAlone) {
  TempFolder tree;
  const std::wstring path = tree.AddFile(L"Film.SRT", "old");
  // An editor holding the file without sharing, and a player reading it
  // while letting others read too.
  for (DWORD sharing : {DWORD{0}, DWORD{FILE_SHARE_READ}}) {
    SCOPED_TRACE(sharing);
    HANDLE other = CreateFileW(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    FailureReason why;
    EXPECT_FALSE(WriteWholeFile(path, "new", &why));
    EXPECT_EQ(why, "the file is open in another program");
    CloseHandle(other);
    EXPECT_EQ(tree.Snapshot(), "Film.SRT = old\n");
  }
  EXPECT_TRUE(WriteWholeFile(path, "new"));
  EXPECT_EQ(tree.Read(L"Film.SRT"), "new");
}

// Only reparse points that stand for another name are links; a deduplicated
// file or a cloud placeholder named Film.SRT is replaced like any file.
TEST(WinReparsePoint, OnlyNameSurrogatesAreLinks) {
  struct Case {
    DWORD tag;
    bool link;
  } cases[] = {
      {IO_REPARSE_TAG_SYMLINK, true},     {IO_REPARSE_TAG_MOUNT_POINT, true},  // junction
      {0xA000001D, true},                 // a WSL symbolic link
      {0, true},                          // Wine's view of a Unix symbolic link
      {IO_REPARSE_TAG_DEDUP, false},      {0x9000001A, false},                 // cloud files
      {0x9000701A, false},                // a cloud placeholder of another kind
      {IO_REPARSE_TAG_HSM, false},        {0x80000023, false},                 // AF_UNIX socket
      {0x8000001B, false},                // an app execution alias
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(IsLinkReparseTag(c.tag), c.link);
  }
}

TEST(WinListing, TemporariesOfAnEndedRunAreRemovedAndNeverListed) {
  TempFolder tree;
  tree.AddFile(L".varnel-abc123", "left by a killed run");
  const std::wstring live = tree.AddFile(L".varnel-zz9999", "being written by a run going on");
  tree.AddFile(L".varnel-abc1234", "a user's file");
  HANDLE held = CreateFileW(live.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  std::unique_ptr<FolderListing> listing = OpenFolderListing(tree.root());
  ASSERT_TRUE(listing);
  std::vector<std::wstring> names;
  for (FolderEntry entry; listing->Next(entry);) names.push_back(entry.name);
  CloseHandle(held);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L".", L"..", L".varnel-abc1234"}));
  EXPECT_EQ(tree.Snapshot(), ".varnel-abc1234 = a user's file\n.varnel-zz9999 = being written by a run going on\n");
}

TEST(WinLongPath, EveryFormMadeAbsoluteAndLong) {
  TempFolder tree;
  const std::wstring here = tree.Path(L"here\\");  // the current folder, "C:\...\here\"
  tree.AddFolder(L"here");
  wchar_t previous[MAX_PATH + 1];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH + 1, previous), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(here.c_str()));
  const std::wstring drive = here.substr(0, 2);  // "C:"
  const std::wstring parent = tree.root();
  const std::wstring longName(300, L'x');

  struct Case {
    std::wstring path, expected;
  } cases[] = {
      {L"C:\\Movies\\Film.SRT", L"\\\\?\\C:\\Movies\\Film.SRT"},
      {L"d:/Movies//new/./old/../x/", L"\\\\?\\d:\\Movies\\new\\x\\"},
      {L"C:\\..\\..\\Movies", L"\\\\?\\C:\\Movies"},  // never above the drive
      // A drive root as the folder chooser gives it, "D:\\", and what a walk
      // puts after it: the root and its folders as with one "\".
      {L"D:\\\\", L"\\\\?\\D:\\"},
      {L"D:\\\\Movies\\", L"\\\\?\\D:\\Movies\\"},
      {L"D:\\\\Film.SRT", L"\\\\?\\D:\\Film.SRT"},
      // Kept as spelt: device names, trailing dots and blanks, "..." as a name.
      {L"C:\\v\\NUL.SRT", L"\\\\?\\C:\\v\\NUL.SRT"},
      {L"C:\\v\\con", L"\\\\?\\C:\\v\\con"},
      {L"C:\\v\\dir.\\sub \\...\\*", L"\\\\?\\C:\\v\\dir.\\sub \\...\\*"},
      {L"C:\\" + longName + L"\\" + longName, L"\\\\?\\C:\\" + longName + L"\\" + longName},
      {L"\\\\server\\share\\v\\..\\Film.SRT", L"\\\\?\\UNC\\server\\share\\Film.SRT"},
      {L"//server/share/v/", L"\\\\?\\UNC\\server\\share\\v\\"},
      {L"\\\\server\\share\\..\\..\\v", L"\\\\?\\UNC\\server\\share\\v"},  // never above the share
      {L"\\\\server\\share", L"\\\\?\\UNC\\server\\share\\"},
      // Already in the long or device form: as given.
      {L"\\\\?\\C:\\v\\..\\x", L"\\\\?\\C:\\v\\..\\x"},
      {L"\\\\?\\UNC\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
      {L"\\\\.\\C:\\x", L"\\\\.\\C:\\x"},
      // Against the current folder, its drive, or the drive's own current folder.
      {L"Film.SRT", L"\\\\?\\" + here + L"Film.SRT"},
      {L"sub\\", L"\\\\?\\" + here + L"sub\\"},
      {L"..\\x\\.\\NUL.SRT", L"\\\\?\\" + parent + L"x\\NUL.SRT"},
      {L".", L"\\\\?\\" + here.substr(0, here.size() - 1)},
      {L"\\Movies\\x", L"\\\\?\\" + drive + L"\\Movies\\x"},
      {drive + L"sub", L"\\\\?\\" + here + L"sub"},
      {L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.path));
    EXPECT_EQ(Utf8(LongPathForm(c.path)), Utf8(c.expected));
  }
  SetCurrentDirectoryW(previous);
}

TEST(WinDrives, FixedDrivesAsLetterAndColon) {
  // Only the list is taken; no drive is walked.
  const std::vector<NativeText> drives = ListFixedDrives();
  for (size_t i = 0; i < drives.size(); ++i) {
    SCOPED_TRACE(Utf8(drives[i]));
    ASSERT_EQ(drives[i].size(), 2u);
    EXPECT_TRUE(drives[i][0] >= L'A' && drives[i][0] <= L'Z');
    EXPECT_EQ(drives[i][1], L':');
    EXPECT_EQ(GetDriveTypeW((drives[i] + L"\\").c_str()), static_cast<UINT>(DRIVE_FIXED));
    if (i > 0) {
      EXPECT_LT(drives[i - 1], drives[i]);
    }
  }
}

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) ++*reinterpret_cast<int*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(WinEventPump, DispatchesWhatWaitsAndLeavesTheQuitRequest) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = CountingProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"VarnelPumpTest";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, L"VarnelPumpTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(window);
  int dispatched = 0;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&dispatched));

  PostMessageW(window, WM_APP, 0, 0);
  PostMessageW(window, WM_APP, 0, 0);
  PostQuitMessage(7);
  PostMessageW(window, WM_APP, 0, 0);
  ProcessPendingEvents();
  EXPECT_EQ(dispatched, 3);

  ProcessPendingEvents();  // the quit request is not taken on a second call either
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(message.wParam, 7u);
  DestroyWindow(window);
}

TEST(WinEncoding, Utf8ToCodePage936) {
  struct Case {
    const char* utf8;
    std::optional<Bytes> expected;
  } cases[] = {
      {"", Bytes()},
      {"abc", Bytes("abc")},
      {"黑体", Bytes("\xBA\xDA\xCC\xE5")},
      {"ＳＳＡ１", Bytes("\xA3\xD3\xA3\xD3\xA3\xC1\xA3\xB1")},
      {"영화", std::nullopt},       // no place in code page 936
      {"\xff\xfe", std::nullopt},   // not UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToCodePage936(c.utf8), c.expected);
  }
  EXPECT_EQ(NativeFromUtf8("영화\xF0\x9F\x8E\xAC"), std::wstring(L"영화\U0001F3AC"));
  EXPECT_EQ(Utf8FromNative(L"电影\U0001F3AC"), "电影\xF0\x9F\x8E\xAC");
}

}  // namespace
}  // namespace varnel
