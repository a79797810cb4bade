#include "ui/system_dialogs.h"

#include <commdlg.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string_view>

namespace varnel::ui {

namespace {

// The folder the dialog opens at, and whether its tree has got there.
struct StartFolder {
  std::wstring path;  // as the system names it: no trailing "\" but on a drive's root
  bool settled = false;  // selected, or the user has chosen elsewhere
  int retries = 10;
};

constexpr UINT kRetryDelay = 100;  // ms

// Whether `folder` is `target` or a folder above it, letters in any case.
bool OnTheWayTo(std::wstring_view folder, std::wstring_view target) {
  if (folder.size() > target.size()) return false;
  if (CompareStringOrdinal(folder.data(), static_cast<int>(folder.size()), target.data(),
                           static_cast<int>(folder.size()), TRUE) != CSTR_EQUAL) {
    return false;
  }
  return folder.size() == target.size() || folder.back() == L'\\' || target[folder.size()] == L'\\';
}

void SelectStart(HWND dialog, const StartFolder& start) {
  SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(start.path.c_str()));
}

// Wine's dialog now and then stops short of the folder when asked right
// after it opened: it is asked again until the folder is selected, for a
// second at the most, and no more once the selection is elsewhere than on
// the way to it (the user's choice).
void CALLBACK SelectStartAgain(HWND dialog, UINT, UINT_PTR timer, DWORD) {
  auto& start = *reinterpret_cast<StartFolder*>(timer);
  if (start.settled || start.retries-- <= 0) {
    KillTimer(dialog, timer);
    return;
  }
  SelectStart(dialog, start);
}

// Selects, and so opens the tree at, the start folder once the dialog is
// up. A text that names no folder leaves the desktop selected.
int CALLBACK SelectStartFolder(HWND dialog, UINT message, LPARAM selected, LPARAM data) {
  auto& start = *reinterpret_cast<StartFolder*>(data);
  if (start.path.empty()) return 0;
  if (message == BFFM_INITIALIZED) {
    SelectStart(dialog, start);
    const DWORD attributes = GetFileAttributesW(start.path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      SetTimer(dialog, reinterpret_cast<UINT_PTR>(&start), kRetryDelay, SelectStartAgain);
    }
  } else if (message == BFFM_SELCHANGED && selected) {
    // Items without a path (the desktop, the computer) are on the way.
    PWSTR path = nullptr;
    if (SUCCEEDED(SHGetNameFromIDList(reinterpret_cast<PCIDLIST_ABSOLUTE>(selected), SIGDN_FILESYSPATH, &path))) {
      const bool there = CompareStringOrdinal(path, -1, start.path.c_str(), -1, TRUE) == CSTR_EQUAL;
      if (there || !OnTheWayTo(path, start.path)) start.settled = true;
      CoTaskMemFree(path);
    }
  }
  return 0;
}

}  // namespace

std::optional<std::wstring> BrowseForFolder(HWND owner, const std::wstring& title,
                                            const std::wstring& startFolder) {
  StartFolder start{startFolder};
  while (start.path.size() > 3 && start.path.back() == L'\\') start.path.pop_back();
  BROWSEINFOW browse{};
  browse.lpfn = SelectStartFolder;
  browse.lParam = reinterpret_cast<LPARAM>(&start);
  browse.hwndOwner = owner;
  browse.pidlRoot = nullptr;  // the desktop: the whole tree
  browse.lpszTitle = title.c_str();
  // Folders only; the OK button is greyed on items that are no folder of the
  // file system, though a confirmed one is still answered with nothing below.
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
  if (!chosen) return std::nullopt;

  // Asked for as a string of its own, so a path of any length comes whole.
  PWSTR path = nullptr;
  const HRESULT named = SHGetNameFromIDList(chosen, SIGDN_FILESYSPATH, &path);
  CoTaskMemFree(chosen);
  if (FAILED(named) || !path) return std::nullopt;
  std::wstring folder(path);
  CoTaskMemFree(path);
  if (folder.empty()) return std::nullopt;
  return folder;
}

std::wstring FolderBoxText(std::wstring folder) {
  folder += L'\\';
  return folder;
}

bool ChooseFontFor(HWND owner, FontChoice& kept) {
  LOGFONTW font{};
  font.lfCharSet = DEFAULT_CHARSET;
  const size_t length = kept.faceName.copy(font.lfFaceName, LF_FACESIZE - 1);
  font.lfFaceName[length] = L'\0';
  if (kept.pointSize != 0) {
    // The dialog turns heights into points at the screen's resolution.
    HDC screen = GetDC(nullptr);
    font.lfHeight = -MulDiv(kept.pointSize, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
  }
  font.lfWeight = kept.bold ? FW_BOLD : FW_NORMAL;
  font.lfItalic = kept.italic;
  font.lfUnderline = kept.underline;
  font.lfStrikeOut = kept.strikeOut;

  CHOOSEFONTW choose{};
  choose.lStructSize = sizeof(choose);
  choose.hwndOwner = owner;
  choose.lpLogFont = &font;
  choose.rgbColors = kept.colour;
  choose.Flags = CF_SCREENFONTS | CF_EFFECTS | CF_INITTOLOGFONTSTRUCT;
  if (!ChooseFontW(&choose)) return false;

  kept.faceName = font.lfFaceName;
  kept.pointSize = choose.iPointSize / 10;
  kept.colour = choose.rgbColors;
  kept.bold = font.lfWeight >= FW_BOLD;
  kept.italic = font.lfItalic != 0;
  kept.underline = font.lfUnderline != 0;
  kept.strikeOut = font.lfStrikeOut != 0;
  return true;
}

}  // namespace varnel::ui
