// How some controls look beyond what the system draws for them: the line of
// a one-line edit box in the middle of its height, a drop-down list's field
// with its text in the middle of its height, the focus mark of a check box
// without a caption, and fonts condensed for texts wider than their room.
#pragma once

#include <windows.h>

#include <string_view>

namespace varnel::ui {

// Makes the space above and below the line of a one-line edit box part of
// its frame, painted as the box's background, so that the line stands in
// the middle of the box; follows the box's font.
void CentreEditLine(HWND edit);

// Draws a check box's focus mark around the whole control, for a check box
// that has no caption to draw it around.
void MarkFocusAroundCheckBox(HWND check);

// Draws one item of an owner-drawn drop-down list (its field or a line of
// its open list), the text in the middle of the item's height.
void DrawDropDownItem(const DRAWITEMSTRUCT& item);

// For a control's subclass procedure, on WM_PAINT: lets the control paint
// itself, then draws a focus mark over `mark` (client coordinates) when one
// is given, the control painted whole under it.
LRESULT PaintWithFocusMark(HWND control, UINT message, WPARAM wParam, LPARAM lParam, const RECT* mark);

// The measures of `font`.
TEXTMETRICW MetricsOf(HFONT font);

// The width of `text` in `font`.
int TextWidth(HFONT font, std::wstring_view text);

// `font` narrowed, if need be, until `text` fits into `room` pixels; null
// when it fits as it is.
HFONT CondensedToFit(HFONT font, std::wstring_view text, int room);

}  // namespace varnel::ui
