// The real main window for tests, driven by messages as a user's clicks and
// keys would drive it, with a host that keeps every run inside the test's own
// folder, and a way to answer the system dialogs the window opens.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/window_messages_win.h"
#include "screenshot.h"
#include "temp_folder.h"
#include "ui/ad_list_view.h"
#include "ui/main_window.h"

namespace varnel::ui {

using testing::SaveScreenshot;
using testing::ScreenshotFolder;
using testing::TempFolder;
using testing::Utf8;

// The system's host, kept inside the test's own folder (and any other root
// of the test's own that a test allows): the drives are never listed, and a
// folder or file outside fails the test.
class GuardedHost : public BatchHost {
 public:
  explicit GuardedHost(std::wstring root) : roots_{std::move(root)} {}
  void AllowRoot(std::wstring root) { roots_.push_back(std::move(root)); }

  std::unique_ptr<FolderListing> ListFolder(const NativeText& folder) override {
    if (!Inside(folder)) return nullptr;
    opened.push_back(folder);
    return Guarded(system_.ListFolder(folder));
  }
  // The drive list is answered by `drives` (folders of the test) once a test
  // sets it; the real drives are never listed.
  std::vector<NativeText> ListFixedDrives() override {
    if (!drives) ADD_FAILURE() << "a test walked the drives";
    return drives ? *drives : std::vector<NativeText>{};
  }
  void ProcessPendingEvents() override {
    ++pumps;
    if (beforePump) beforePump(pumps);
    system_.ProcessPendingEvents();
  }

  int pumps = 0;
  std::function<void(int pump)> beforePump;
  std::optional<std::vector<NativeText>> drives;
  std::vector<NativeText> opened;  // every folder opened, in order

 private:
  class Folder : public ForwardingFolder {
   public:
    Folder(GuardedHost& host, std::unique_ptr<FolderListing> open)
        : ForwardingFolder(std::move(open)), host_(host) {}
    std::unique_ptr<FolderListing> OpenSubfolder(const NativeText& name, NativeView path) override {
      if (!host_.Inside(path)) return nullptr;
      host_.opened.emplace_back(path);
      return host_.Guarded(inner().OpenSubfolder(name, path));
    }
    bool WriteWholeFile(const NativeText& name, NativeView path, std::string_view bytes) override {
      return host_.Inside(path) && inner().WriteWholeFile(name, path, bytes);
    }
    ExistingFile Inspect(const NativeText& name, NativeView path, size_t maxBytes) override {
      return host_.Inside(path) ? inner().Inspect(name, path, maxBytes) : ExistingFile{};
    }
    bool MakeBackup(const NativeText& name, NativeView path, const NativeText& backupName,
                    NativeView backupPath) override {
      return host_.Inside(path) && host_.Inside(backupPath) && inner().MakeBackup(name, path, backupName, backupPath);
    }
    bool RestoreBackup(const NativeText& backupName, NativeView backupPath, const NativeText& name,
                       NativeView path) override {
      return host_.Inside(path) && host_.Inside(backupPath) &&
             inner().RestoreBackup(backupName, backupPath, name, path);
    }
    bool DeleteDocument(const NativeText& name, NativeView path) override {
      return host_.Inside(path) && inner().DeleteDocument(name, path);
    }
    std::unique_ptr<ByteSource> OpenForReading(const NativeText& name, NativeView path) override {
      return host_.Inside(path) ? inner().OpenForReading(name, path) : nullptr;
    }

   private:
    GuardedHost& host_;
  };

  std::unique_ptr<FolderListing> Guarded(std::unique_ptr<FolderListing> open) {
    if (!open) return nullptr;
    return std::make_unique<Folder>(*this, std::move(open));
  }
  bool Inside(NativeView path) {
    for (const std::wstring& root : roots_) {
      if (path.compare(0, root.size(), root) == 0) return true;
    }
    ADD_FAILURE() << "outside the test's folder: " << Utf8(path);
    return false;
  }
  std::vector<std::wstring> roots_;
  SystemHost system_;
};

constexpr UINT kSentinel = WM_APP + 77;

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.openAddress = [this](const std::wstring& address) { openedAddresses_.push_back(address); };
    ASSERT_TRUE(window_.Create(GetModuleHandleW(nullptr)));
    window_.Show(SW_SHOWNORMAL);
    SetForegroundWindow(window_.handle());
    Settle();
  }

  void TearDown() override {
    if (window_.handle()) DestroyWindow(window_.handle());
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  HWND Control(Ctl id) const { return window_.control(id); }
  std::wstring Text(Ctl id) const { return WindowTextOf(Control(id)); }
  static std::wstring WindowTextOf(HWND window) {
    wchar_t text[2048] = {};
    GetWindowTextW(window, text, 2048);
    return text;
  }
  void SetText(Ctl id, const std::wstring& text) { SetWindowTextW(Control(id), text.c_str()); }
  bool Ticked(Ctl id) const { return SendMessageW(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  void SetTicked(Ctl id, bool ticked) {
    SendMessageW(Control(id), BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  void Click(Ctl id) { SendMessageW(Control(id), BM_CLICK, 0, 0); }
  void Type(Ctl id, std::wstring_view keys) {
    for (wchar_t key : keys) SendMessageW(Control(id), WM_CHAR, key, 1);
  }
  int CurrentItem(Ctl id) const { return static_cast<int>(SendMessageW(Control(id), CB_GETCURSEL, 0, 0)); }

  void AddRow(const std::wstring& seconds, const std::wstring& text) {
    HWND list = Control(Ctl::AdList);
    LVITEMW item{};
    item.iItem = ListView_GetItemCount(list);
    const int row = ListView_InsertItem(list, &item);
    ListView_SetItemText(list, row, 0, const_cast<wchar_t*>(seconds.c_str()));
    ListView_SetItemText(list, row, 1, const_cast<wchar_t*>(text.c_str()));
  }

  // A run over the test's folder, holding `movies` movies, with one line.
  void PrepareRunOverMovies(int movies) {
    for (int i = 0; i < movies; ++i) folder_.AddFile(L"movie" + std::to_wstring(i) + L".avi");
    AddRow(L"5", L"A");
    SetText(Ctl::FolderBox, folder_.root());
    SetTicked(Ctl::AllDrivesBox, false);
  }

  // Dispatches, through the program's own dispatch, everything posted so far.
  void Pump() {
    PostMessageW(nullptr, kSentinel, 0, 0);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.message == kSentinel && !message.hwnd) return;
      DispatchWindowMessage(message);
    }
    PostQuitMessage(static_cast<int>(message.wParam));  // for the test to see
  }
  // Gives the window time to be drawn. Waiting for messages, rather than
  // sleeping, is what lets Wine bring what was drawn onto the screen. The
  // queue is emptied to the end: the system makes its paint messages only
  // when nothing else waits, so a posted sentinel would always come first.
  void Settle(DWORD milliseconds = 300) {
    const DWORD start = GetTickCount();
    do {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
          PostQuitMessage(static_cast<int>(message.wParam));  // for the test to see
          return;
        }
        DispatchWindowMessage(message);
      }
      MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, 0);
    } while (GetTickCount() - start < milliseconds);
  }
  static bool QuitRequested() {
    MSG message;
    return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
  }

  // Left-button click inside a control, at a point of its client area.
  static void ClickAt(HWND control, int x, int y) {
    const LPARAM at = MAKELPARAM(x, y);
    SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(control, WM_LBUTTONUP, 0, at);
  }
  void Spin(Ctl box, bool up) {
    HWND spin = window_.spinButtons(box);
    RECT area;
    GetClientRect(spin, &area);
    ClickAt(spin, area.right / 2, up ? area.bottom / 4 : area.bottom * 3 / 4);
  }

  void Screenshot(const wchar_t* name) {
    Settle();
    const std::wstring path = ScreenshotFolder() + L"\\" + name;
    EXPECT_TRUE(SaveScreenshot(window_.handle(), path)) << Utf8(path);
  }

  // A control's place in its parent's client area.
  static RECT PlaceOf(HWND control) {
    RECT place;
    GetWindowRect(control, &place);
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
    return place;
  }

  // A key pressed and released in `control`, through the program's own
  // dispatch of messages.
  void PressKey(HWND control, UINT key) {
    PostMessageW(control, WM_KEYDOWN, key, 1);
    PostMessageW(control, WM_KEYUP, key, 0xC0000001);
    Pump();
  }

  // Characters typed into `control` one by one, as the keyboard gives them
  // after translation, through the program's own dispatch of messages.
  void TypeKeys(HWND control, std::wstring_view text) {
    for (wchar_t key : text) PostMessageW(control, WM_CHAR, key, 1);
    Pump();
  }
  // Puts `text` on the clipboard, for a paste.
  void PutOnClipboard(const std::wstring& text) {
    ASSERT_TRUE(OpenClipboard(window_.handle()));
    EmptyClipboard();
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
  }

  // The advertisement list, one "seconds:text" per row, rows joined by "|".
  std::wstring Rows() const {
    const AdListView list(Control(Ctl::AdList));
    std::wstring rows;
    for (int row = 0; row < list.RowCount(); ++row) {
      if (row > 0) rows += L"|";
      rows += list.CellText(row, 0) + L":" + list.CellText(row, 1);
    }
    return rows;
  }
  int Selection() const { return AdListView(Control(Ctl::AdList)).Selection(); }

  // A user's choice of item `index` in a drop-down list: with the arrow keys
  // while the list is closed, or in the opened list, confirmed with Enter.
  enum class ChooseBy { ArrowKeys, OpenList };
  void ChooseItem(Ctl id, int index, ChooseBy by) {
    HWND list = Control(id);
    SetFocus(list);
    if (by == ChooseBy::OpenList) {
      SendMessageW(list, CB_SHOWDROPDOWN, TRUE, 0);
      Pump();
    }
    const int current = CurrentItem(id);
    for (int i = current; i < index; ++i) PressKey(list, VK_DOWN);
    for (int i = current; i > index; --i) PressKey(list, VK_UP);
    if (by == ChooseBy::OpenList) PressKey(list, VK_RETURN);
  }

  TempFolder folder_;
  GuardedHost host_{folder_.root()};
  MainWindow window_{host_};
  std::vector<std::wstring> openedAddresses_;
};

// The main window with COM on the thread, as the program has it: for the
// tests that open the shell's dialogs.
class ShellDialogTest : public MainWindowTest {
 protected:
  void SetUp() override {
    com_ = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    MainWindowTest::SetUp();
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    if (SUCCEEDED(com_)) CoUninitialize();
  }

 private:
  HRESULT com_ = E_FAIL;
};

// Runs `open`, which shows a modal system dialog on this thread, and answers
// the dialog with `act` once it is up and drawn, as a user who sees it
// appear: `act` runs on this thread inside the dialog's message loop and
// answers by messages (select, post a click on OK or Cancel). A dialog that
// never appears, or is still open five seconds after `act`, fails the test
// (the second one is cancelled, so that the test goes on).
void AnswerDialog(const std::function<void()>& open, const std::function<void(HWND dialog)>& act);

// Inside `act`: lets the dialog handle what is waiting and draw itself.
void WaitInDialog(DWORD milliseconds);

// The first visible child of `dialog` of the window class `className` whose
// text is `text` (any text when null).
HWND FindChild(HWND dialog, const wchar_t* className, const wchar_t* text = nullptr);

// Inside `act`: selects a folder in the folder dialog's tree, by its path or,
// when `path` is null, by its item list.
bool SelectInFolderDialog(HWND dialog, const wchar_t* path, PCIDLIST_ABSOLUTE item = nullptr);

}  // namespace varnel::ui
