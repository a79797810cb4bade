/*
 * Vertically centres the single line of an edit box by shrinking its client area, and paints the
 * band this frees above and below the line with the brush the box's parent gives it. Check boxes
 * get a focus rectangle around their whole client area while they hold the focus; the ad list also
 * draws its focus mark through PaintWithFocusMark. The helpers below that draw owner-drawn combo
 * box items, measure text on a screen DC and narrow a font to fit a width do not depend on the
 * subclasses.
 */
#include "ui/control_looks.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

namespace varnel::ui {

namespace {

// The height of one line in the font the window currently uses, measured on the screen DC.
int LineHeight(HWND window) {
  return MetricsOf(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0))).tmHeight;
}

// The space between the box's edge and its client area, above and below
// the line, filled with the brush the box paints its background with.
void PaintSpaceAroundLine(HWND edit) {
  RECT window, client;
  GetWindowRect(edit, &window);
  GetClientRect(edit, &client);
  // Both rectangles end up relative to the window's own top-left corner. For example, a window at
  // (100,50) whose client area maps to (102,52) gives client.left 2, which is the frame width.
  MapWindowPoints(edit, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
  OffsetRect(&client, -window.left, -window.top);
  OffsetRect(&window, -window.left, -window.top);
  const int edge = client.left;  // the frame is as wide on every side
  RECT inside = window;
  InflateRect(&inside, -edge, -edge);
  // When the client area already fills the frame's inside, centring took nothing away and there is
  // no band to paint.
  if (EqualRect(&inside, &client)) return;

  HDC dc = GetWindowDC(edit);
  const LONG style = GetWindowLongW(edit, GWL_STYLE);
  // Read-only and disabled edit boxes ask their parent with WM_CTLCOLORSTATIC, so the band is
  // asked for the same brush as the box's own background.
  const UINT colourMessage = (style & ES_READONLY) || !IsWindowEnabled(edit) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
  auto brush = reinterpret_cast<HBRUSH>(
      SendMessageW(GetParent(edit), colourMessage, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(edit)));
  if (!brush) brush = GetSysColorBrush(colourMessage == WM_CTLCOLOREDIT ? COLOR_WINDOW : COLOR_BTNFACE);
  // Only the band between the frame and the client area is filled; the text is left untouched.
  ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
  FillRect(dc, &inside, brush);
  ReleaseDC(edit, dc);
}

LRESULT CALLBACK CentredLineProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
  switch (message) {
    case WM_NCCALCSIZE: {
      const LRESULT result = DefSubclassProc(edit, message, wParam, lParam);
      // Both forms of the message start with the rectangle to make the client area of.
      RECT& client = *reinterpret_cast<RECT*>(lParam);
      // For a client height of 24 and a line of 16, spare is 8 and each side loses 4. A spare of 7
      // takes 3 off the top and 4 off the bottom. A spare of 1 or less is left alone.
      const int spare = (client.bottom - client.top) - LineHeight(edit);
      if (spare > 1) {
        client.top += spare / 2;
        client.bottom -= spare - spare / 2;
      }
      return result;
    }
    case WM_NCPAINT: {
      const LRESULT result = DefSubclassProc(edit, message, wParam, lParam);
      PaintSpaceAroundLine(edit);
      return result;
    }
    case WM_NCHITTEST: {
      // A click above or below the line is a click into the box.
      const LRESULT hit = DefSubclassProc(edit, message, wParam, lParam);
      return hit == HTNOWHERE || hit == HTBORDER ? HTCLIENT : hit;
    }
    case WM_SETFONT: {
      const LRESULT result = DefSubclassProc(edit, message, wParam, lParam);
      // SWP_FRAMECHANGED makes the box compute its client area again for the new font's line
      // height.
      SetWindowPos(edit, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
      return result;
    }
    case WM_ENABLE:
      // The band's brush depends on whether the box is enabled, so the frame is painted again.
      RedrawWindow(edit, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(edit, CentredLineProc, id);
      break;
  }
  return DefSubclassProc(edit, message, wParam, lParam);
}

LRESULT CALLBACK FocusMarkProc(HWND check, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
  switch (message) {
    case WM_PAINT: {
      RECT area;
      GetClientRect(check, &area);
      // The rectangle is drawn only while the check box has the focus. The focus messages below
      // invalidate the box so the mark appears and disappears.
      return PaintWithFocusMark(check, message, wParam, lParam, GetFocus() == check ? &area : nullptr);
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(check, nullptr, TRUE);
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(check, FocusMarkProc, id);
      break;
  }
  return DefSubclassProc(check, message, wParam, lParam);
}

}  // namespace

void CentreEditLine(HWND edit) {
  SetWindowSubclass(edit, CentredLineProc, 1, 0);
  // This forces a WM_NCCALCSIZE at once, so the centring applies without waiting for a resize or a
  // new font.
  SetWindowPos(edit, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void MarkFocusAroundCheckBox(HWND check) { SetWindowSubclass(check, FocusMarkProc, 1, 0); }

void DrawDropDownItem(const DRAWITEMSTRUCT& item) {
  const bool selected = item.itemState & ODS_SELECTED;
  const bool disabled = item.itemState & ODS_DISABLED;
  // A disabled item is drawn disabled even when it is selected.
  const int background = disabled ? COLOR_BTNFACE : selected ? COLOR_HIGHLIGHT : COLOR_WINDOW;
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(background));
  // An itemID of -1 (no item, as in an empty combo box) gets only its background and focus
  // rectangle.
  if (item.itemID != static_cast<UINT>(-1)) {
    const auto length = SendMessageW(item.hwndItem, CB_GETLBTEXTLEN, item.itemID, 0);
    // One extra unit leaves room for the terminator; a negative length, such as an error, counts
    // as 0.
    std::wstring text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
    SendMessageW(item.hwndItem, CB_GETLBTEXT, item.itemID, reinterpret_cast<LPARAM>(text.data()));
    text.resize(wcslen(text.c_str()));
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(disabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT area = item.rcItem;
    area.left += 2;
    DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &area,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) DrawFocusRect(item.hDC, &item.rcItem);
}

LRESULT PaintWithFocusMark(HWND control, UINT message, WPARAM wParam, LPARAM lParam, const RECT* mark) {
  // The mark is drawn by inverting: the control is drawn afresh under it.
  if (mark) InvalidateRect(control, nullptr, TRUE);
  const LRESULT result = DefSubclassProc(control, message, wParam, lParam);
  if (mark) {
    HDC dc = GetDC(control);
    DrawFocusRect(dc, mark);
    ReleaseDC(control, dc);
  }
  return result;
}

TEXTMETRICW MetricsOf(HFONT font) {
  HDC screen = GetDC(nullptr);
  HGDIOBJ old = SelectObject(screen, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(screen, &metrics);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  return metrics;
}

int TextWidth(HFONT font, std::wstring_view text) {
  HDC screen = GetDC(nullptr);
  HGDIOBJ old = SelectObject(screen, font);
  SIZE size{};
  GetTextExtentPoint32W(screen, text.data(), static_cast<int>(text.size()), &size);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  return size.cx;
}

HFONT CondensedToFit(HFONT font, std::wstring_view text, int room) {
  const int width = TextWidth(font, text);
  // A null result means the text already fits, is empty, or there is no room; a non-null result is
  // a newly created font.
  if (width <= room || width == 0 || room <= 0) return nullptr;
  LOGFONTW narrow{};
  GetObjectW(font, sizeof(narrow), &narrow);
  // The average character narrowed in proportion, then a pixel at a time
  // while rounding leaves the text too wide.
  narrow.lfWidth = std::max<LONG>(1, MulDiv(MetricsOf(font).tmAveCharWidth, room, width));
  for (;;) {
    HFONT condensed = CreateFontIndirectW(&narrow);
    if (!condensed || TextWidth(condensed, text) <= room || narrow.lfWidth <= 1) return condensed;
    DeleteObject(condensed);
    --narrow.lfWidth;
  }
}

}  // namespace varnel::ui
