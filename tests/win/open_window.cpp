// varnel-open-window PROGRAM.exe [PICTURE.png]
//
// Starts PROGRAM, waits until it shows a window, prints that window's title,
// saves a picture of it when asked, closes it as a user would and waits for
// the program to end. Exit status 0 when the window came up and the program
// then ended with 0; used by the installer test (the installed varnel.exe
// opens its window) and by scripts/window-picture.sh.
#include <windows.h>

#include <cstdio>
#include <string>

#include "screenshot.h"

namespace {

struct Search {
  DWORD process;
  HWND window;
};

BOOL CALLBACK FindProcessWindow(HWND window, LPARAM data) {
  Search& search = *reinterpret_cast<Search*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != search.process || !IsWindowVisible(window) || GetWindow(window, GW_OWNER)) return TRUE;
  search.window = window;
  return FALSE;
}

std::string Utf8(const std::wstring& text) {
  std::string out(static_cast<size_t>(text.size()) * 3, '\0');
  int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                   static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(static_cast<size_t>(length));
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: varnel-open-window PROGRAM.exe [PICTURE.png]\n", stderr);
    return 2;
  }
  std::wstring commandLine = L"\"" + std::wstring(argv[1]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "cannot start the program (error %lu)\n", GetLastError());
    return 1;
  }
  CloseHandle(process.hThread);

  Search search{process.dwProcessId, nullptr};
  for (int waited = 0; waited < 600 && !search.window; ++waited) {
    if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) break;  // ended without a window
    EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&search));
  }
  if (!search.window) {
    std::fputs("no window appeared\n", stderr);
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    return 1;
  }

  wchar_t title[256] = L"";
  GetWindowTextW(search.window, title, 256);
  std::printf("window: %s\n", Utf8(title).c_str());
  std::fflush(stdout);

  int status = 0;
  if (argc == 3) {
    // Let the window finish drawing before it is taken.
    WaitForInputIdle(process.hProcess, 5000);
    SetForegroundWindow(search.window);
    RedrawWindow(search.window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    Sleep(1000);
    if (!varnel::testing::SaveScreenshot(search.window, argv[2])) {
      std::fputs("cannot save the picture\n", stderr);
      status = 1;
    }
  }

  PostMessageW(search.window, WM_CLOSE, 0, 0);
  DWORD exitCode = 1;
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
    std::fputs("the program did not end after its window was closed\n", stderr);
    TerminateProcess(process.hProcess, 1);
    status = 1;
  } else {
    GetExitCodeProcess(process.hProcess, &exitCode);
    std::printf("exit: %lu\n", exitCode);
    if (exitCode != 0) status = 1;
  }
  CloseHandle(process.hProcess);
  return status;
}
