// Editing the advertisement list 超级列表框1: add a line from the entry
// boxes, delete, move up or down, clear. The add, delete and clear handlers
// leave the selection alone; a moved line keeps it. An added line is
// scrolled into view; nothing else scrolls.
#include "ui/main_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <utility>

#include "ui/ad_list_view.h"
#include "ui/control_looks.h"
#include "ui/window_text.h"

namespace varnel::ui {

namespace {

// Row `from` and row `to` exchange their texts, and the selection goes with
// the line that was at `from`.
void ExchangeLines(AdListView& list, int from, int to) {
  const std::wstring a0 = list.CellText(from, 0);
  const std::wstring a1 = list.CellText(from, 1);
  const std::wstring b0 = list.CellText(to, 0);
  const std::wstring b1 = list.CellText(to, 1);
  list.SetCell(from, 0, b0);
  list.SetCell(from, 1, b1);
  list.SetCell(to, 0, a0);
  list.SetCell(to, 1, a1);
  list.SetSelection(to);
}

}  // namespace

void MainWindow::AddAdLine() {
  AdListView list(control(Ctl::AdList));
  HWND subtitleBox = control(Ctl::SubtitleBox);
  // Both texts as they are, unchecked; the display time stays in its box for
  // the next line.
  const int row = list.AppendRow();
  list.SetCell(row, 0, WindowText(control(Ctl::DurationBox)));
  list.SetCell(row, 1, WindowText(subtitleBox));
  list.ScrollIntoView(row);
  SetWindowTextW(subtitleBox, L"");
  SetFocus(subtitleBox);
}

void MainWindow::DeleteAdLine() {
  AdListView list(control(Ctl::AdList));
  list.DeleteRow(list.Selection());
}

void MainWindow::MoveAdLineUp() {
  AdListView list(control(Ctl::AdList));
  const int selected = list.Selection();
  if (selected <= 0) return;
  ExchangeLines(list, selected, selected - 1);
}

void MainWindow::MoveAdLineDown() {
  AdListView list(control(Ctl::AdList));
  const int selected = list.Selection();
  if (selected < 0 || selected >= list.RowCount() - 1) return;
  ExchangeLines(list, selected, selected + 1);
}

void MainWindow::ClearAdList() { AdListView(control(Ctl::AdList)).DeleteAllRows(); }

void MainWindow::CreateAdListTip() {
  HWND list = control(Ctl::AdList);
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE));
  adListTip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                               instance, nullptr);
  if (!adListTip_) return;
  // The whole list is one tool; it asks the list for its text each time it
  // is about to show, and the list closes it when the mouse enters another cell.
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = list;
  tool.uId = reinterpret_cast<UINT_PTR>(list);
  tool.lpszText = LPSTR_TEXTCALLBACKW;
  SendMessageW(adListTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  // A very long line is broken into lines rather than run off the screen.
  SendMessageW(adListTip_, TTM_SETMAXTIPWIDTH, 0, Scale(400));
  SetWindowSubclass(list, AdListProc, 1, reinterpret_cast<DWORD_PTR>(this));
}

std::wstring MainWindow::CutCellUnderMouse() const {
  HWND list = control(Ctl::AdList);
  const auto [row, column] = tipCell_;
  if (row < 0 || column < 0) return {};
  std::wstring text = AdListView(list).CellText(row, column);
  // The list leaves a few pixels free on either side of a cell's text.
  const int padding = Scale(12);
  const int needed = ListView_GetStringWidth(list, text.c_str()) + padding;
  if (text.empty() || needed <= ListView_GetColumnWidth(list, column)) return {};
  return text;
}

LRESULT CALLBACK MainWindow::AdListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                        DWORD_PTR data) {
  auto* self = reinterpret_cast<MainWindow*>(data);
  // The list draws its focus on the row that carries it; while no row does
  // (an empty list, rows added but none chosen yet) the focus is drawn
  // around the rows' area instead.
  auto focusWithoutRow = [list] {
    return GetFocus() == list && ListView_GetNextItem(list, -1, LVNI_FOCUSED) < 0;
  };
  switch (message) {
    case WM_PAINT: {
      if (!focusWithoutRow()) break;
      RECT area;
      GetClientRect(list, &area);
      RECT header{};
      GetWindowRect(ListView_GetHeader(list), &header);
      area.top += header.bottom - header.top;
      InflateRect(&area, -1, -1);
      return PaintWithFocusMark(list, message, wParam, lParam, &area);
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(list, nullptr, TRUE);
      break;
    case WM_MOUSEMOVE: {
      LVHITTESTINFO hit{};
      hit.pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ListView_SubItemHitTest(list, &hit);
      // A tip belongs to one cell: leaving it closes the tip, and the tip
      // is active only over a cell whose column cuts its text.
      const std::pair cell{hit.iItem, hit.iSubItem};
      if (cell != self->tipCell_ && self->adListTip_) {
        self->tipCell_ = cell;
        self->tipText_ = self->CutCellUnderMouse();
        SendMessageW(self->adListTip_, TTM_POP, 0, 0);
        SendMessageW(self->adListTip_, TTM_ACTIVATE, !self->tipText_.empty(), 0);
      }
      break;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header->hwndFrom == self->adListTip_ && header->code == TTN_GETDISPINFOW) {
        auto& info = *reinterpret_cast<NMTTDISPINFOW*>(lParam);
        self->tipText_ = self->CutCellUnderMouse();  // the cell's text may have changed since
        info.lpszText = self->tipText_.data();
        return 0;
      }
      break;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(list, AdListProc, id);
      break;
  }
  return DefSubclassProc(list, message, wParam, lParam);
}

LRESULT CALLBACK MainWindow::SubtitleBoxProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                             UINT_PTR id, DWORD_PTR self) {
  switch (message) {
    case WM_GETDLGCODE: {
      // Claim Enter, which the window's keyboard interface would otherwise
      // take for itself; every other key keeps its usual meaning.
      const auto* key = reinterpret_cast<const MSG*>(lParam);
      LRESULT code = DefSubclassProc(edit, message, wParam, lParam);
      if (key && key->message == WM_KEYDOWN && key->wParam == VK_RETURN) code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) {
        reinterpret_cast<MainWindow*>(self)->AddAdLine();
        return 0;
      }
      break;
    case WM_CHAR:
      if (wParam == L'\r' || wParam == L'\n') return 0;  // a one-line box takes no line break
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(edit, SubtitleBoxProc, id);
      break;
  }
  return DefSubclassProc(edit, message, wParam, lParam);
}

}  // namespace varnel::ui
