// The window at 96, 120, 144 and 192 DPI: every caption and value whole,
// measured with the control's own font against the part of the control that
// shows it, and covered by no other control. The system reads its DPI once,
// when a program starts, so each DPI is tried in a run of this program of
// its own, started with the display set to that DPI.
#include <cstdlib>
#include <string>
#include <vector>

#include "main_window_fixture.h"

namespace varnel::ui {
namespace {

constexpr wchar_t kDpiVariable[] = L"VARNEL_TEST_DPI";

// The DPI this run was started for; 0 in a run of the usual kind.
UINT RequestedDpi() {
  wchar_t value[16] = {};
  if (!GetEnvironmentVariableW(kDpiVariable, value, 16)) return 0;
  return static_cast<UINT>(_wtoi(value));
}

// The display's DPI, as the system reads it when a program starts, set for
// as long as the object lives.
class DisplayDpi {
 public:
  explicit DisplayDpi(DWORD dpi) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                    &key_, nullptr);
    DWORD size = sizeof(old_);
    had_ = RegQueryValueExW(key_, kValue, nullptr, nullptr, reinterpret_cast<BYTE*>(&old_), &size) ==
           ERROR_SUCCESS;
    RegSetValueExW(key_, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof(dpi));
  }
  ~DisplayDpi() {
    if (had_) {
      RegSetValueExW(key_, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_), sizeof(old_));
    } else {
      RegDeleteValueW(key_, kValue);
    }
    RegCloseKey(key_);
  }
  DisplayDpi(const DisplayDpi&) = delete;
  DisplayDpi& operator=(const DisplayDpi&) = delete;

 private:
  static constexpr wchar_t kValue[] = L"LogPixels";
  HKEY key_ = nullptr;
  DWORD old_ = 0;
  bool had_ = false;
};

// Runs the layout tests of this program in a run of their own at `dpi`,
// their output going to this run's; their exit status, -1 when they did not
// end within two minutes.
int RunLayoutTestsAt(UINT dpi) {
  DisplayDpi display(dpi);
  wchar_t program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=WindowLayoutTest.*";
  SetEnvironmentVariableW(kDpiVariable, std::to_wstring(dpi).c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  fflush(stdout);
  const BOOL started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  SetEnvironmentVariableW(kDpiVariable, nullptr);
  if (!started) return -1;
  DWORD status = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &status);
  } else {
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

TEST(WindowAtEveryDpi, TextsWholeAndUncovered) {
  for (UINT dpi : {96u, 120u, 144u, 192u}) {
    EXPECT_EQ(RunLayoutTestsAt(dpi), 0) << "at " << dpi << " DPI (its failures are printed above)";
  }
}

// A rectangle in screen coordinates, as "left,top-right,bottom".
std::string Describe(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

class WindowLayoutTest : public MainWindowTest {
 protected:
  void SetUp() override {
    dpi_ = RequestedDpi();
    if (!dpi_) GTEST_SKIP() << "run by WindowAtEveryDpi at each DPI";
    MainWindowTest::SetUp();
  }

  int Scaled(int pixels) const { return MulDiv(pixels, static_cast<int>(dpi_), 96); }

  // Measures texts with a control's own font.
  struct Measure {
    explicit Measure(HWND control) : control(control), dc(GetDC(control)) {
      old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
      GetTextMetricsW(dc, &metrics);
    }
    ~Measure() {
      SelectObject(dc, old);
      ReleaseDC(control, dc);
    }
    int Width(std::wstring_view text) const {
      SIZE size{};
      GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
      return size.cx;
    }
    HWND control;
    HDC dc;
    HGDIOBJ old;
    TEXTMETRICW metrics{};
  };

  // The first control above `control` (its own siblings, then those of its
  // parents) that lies over any part of `area` (screen coordinates), or null.
  static HWND CoveredBy(HWND control, const RECT& area) {
    for (HWND level = control; level && (GetWindowLongW(level, GWL_STYLE) & WS_CHILD); level = GetParent(level)) {
      for (HWND above = GetWindow(level, GW_HWNDPREV); above; above = GetWindow(above, GW_HWNDPREV)) {
        if (!IsWindowVisible(above)) continue;
        RECT place, overlap;
        GetWindowRect(above, &place);
        if (IntersectRect(&overlap, &place, &area)) return above;
      }
    }
    return nullptr;
  }
  static RECT ToScreen(HWND control, RECT area) {
    MapWindowPoints(control, HWND_DESKTOP, reinterpret_cast<POINT*>(&area), 2);
    return area;
  }
  std::string NameOf(HWND window) const {
    for (const ControlSpec& def : Definition()) {
      if (Control(def.id) == window) return Utf8(def.name);
      if (window_.spinButtons(def.id) == window) return Utf8(def.name) + "'s spin buttons";
    }
    return "another window";
  }
  void ExpectUncovered(HWND control, const RECT& area, const std::string& what) {
    if (HWND above = CoveredBy(control, area)) {
      ADD_FAILURE() << what << " at " << Describe(area) << " lies under " << NameOf(above);
    }
  }

  // A one-line label: its text fits the label, and each character that is
  // not blank is uncovered (the blanks of a framing label leave room for
  // the box in front of them).
  void CheckLabel(HWND label, const std::wstring& text) {
    Measure measure(label);
    RECT client;
    GetClientRect(label, &client);
    EXPECT_LE(measure.Width(text), client.right) << "width";
    EXPECT_LE(measure.metrics.tmHeight, client.bottom) << "height";
    const int top = (client.bottom - measure.metrics.tmHeight) / 2;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == L' ') continue;
      const RECT character{measure.Width(std::wstring_view(text).substr(0, i)), top,
                           measure.Width(std::wstring_view(text).substr(0, i + 1)), top + measure.metrics.tmHeight};
      ExpectUncovered(label, ToScreen(label, character), "character " + std::to_string(i));
    }
  }

  // An edit box: each of `values` fits its text area with room for the
  // caret, and the line stands in the middle of the box's height.
  void CheckEdit(HWND edit, const std::vector<std::wstring>& values) {
    Measure measure(edit);
    RECT area{}, client;
    SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
    GetClientRect(edit, &client);
    for (const std::wstring& value : values) {
      EXPECT_LT(measure.Width(value), area.right - area.left) << Utf8(value) << " in " << Describe(area);
    }
    EXPECT_LE(measure.metrics.tmHeight, client.bottom) << "height";
    RECT box;
    GetWindowRect(edit, &box);
    const RECT line = ToScreen(edit, area);
    const int above = line.top - box.top;
    const int below = box.bottom - (line.top + measure.metrics.tmHeight);
    EXPECT_NEAR(above, below, 2) << "the line's place in the box's height";
    ExpectUncovered(edit, ToScreen(edit, area), "text area");
  }

  void CheckButton(HWND button, const std::wstring& text) {
    Measure measure(button);
    RECT client;
    GetClientRect(button, &client);
    EXPECT_LE(measure.Width(text), client.right - 4) << "width";
    EXPECT_LE(measure.metrics.tmHeight, client.bottom) << "height";
    ExpectUncovered(button, ToScreen(button, client), "face");
  }

  // A check box: its box and caption, as the control itself measures them.
  // A caption over two lines is broken where the box breaks it.
  void CheckCheckBox(HWND check) {
    SIZE ideal{};
    SendMessageW(check, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal));
    RECT client;
    GetClientRect(check, &client);
    if (GetWindowLongW(check, GWL_STYLE) & BS_MULTILINE) {
      Measure measure(check);
      const std::wstring caption = WindowTextOf(check);
      const int tickBox = ideal.cx - measure.Width(caption);
      RECT lines{0, 0, client.right - tickBox, client.bottom};
      DrawTextW(measure.dc, caption.c_str(), -1, &lines, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
      ideal = {tickBox + lines.right, std::max<LONG>(lines.bottom, ideal.cy)};
    }
    EXPECT_LE(ideal.cx, client.right) << "width";
    EXPECT_LE(ideal.cy, client.bottom) << "height";
    const RECT shown{0, (client.bottom - ideal.cy) / 2, std::min<LONG>(ideal.cx, client.right),
                     (client.bottom + ideal.cy) / 2};
    ExpectUncovered(check, ToScreen(check, shown), "box and caption");
  }

  // A drop-down list: every item fits its closed field beside the button,
  // and stands in the middle of the field's height.
  void CheckDropDown(HWND list) {
    Measure measure(list);
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetComboBoxInfo(list, &info));
    const RECT& field = info.rcItem;
    const int count = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      std::wstring item(static_cast<size_t>(SendMessageW(list, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
      SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()));
      item.resize(wcslen(item.c_str()));
      EXPECT_LE(measure.Width(item) + 2, field.right - field.left) << Utf8(item);
    }
    EXPECT_LE(measure.metrics.tmHeight, field.bottom - field.top) << "height";
    ExpectUncovered(list, ToScreen(list, field), "field");
  }

  // The text of a drop-down list's field, as drawn on the screen, stands in
  // the middle of the field's height: the rows of its text's pixels leave as
  // much room above as below, give or take a quarter of a line.
  void CheckDropDownTextCentred(HWND list) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetComboBoxInfo(list, &info));
    const RECT field = ToScreen(list, info.rcItem);
    const int width = field.right - field.left;
    const int height = field.bottom - field.top;
    const std::vector<RGBQUAD> pixels = testing::ScreenPixels(field);
    ASSERT_FALSE(pixels.empty());
    // The field's background: its right end, past the text.
    const RGBQUAD back = pixels[static_cast<size_t>(height / 2) * width + width - 2];
    const int backLevel = back.rgbRed + back.rgbGreen + back.rgbBlue;
    int first = -1, last = -1;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const RGBQUAD& p = pixels[static_cast<size_t>(y) * width + x];
        if (std::abs(p.rgbRed + p.rgbGreen + p.rgbBlue - backLevel) > 3 * 16) {
          if (first < 0) first = y;
          last = y;
          break;
        }
      }
    }
    ASSERT_GE(first, 0) << "no text drawn";
    const int above = first;
    const int below = height - 1 - last;
    EXPECT_NEAR(above, below, std::max(3, height / 4)) << "ink rows " << first << " to " << last << " of " << height;
  }

  void CheckListHeader(HWND list) {
    HWND header = ListView_GetHeader(list);
    Measure measure(header);
    for (int i = 0; i < static_cast<int>(std::size(kAdListColumns)); ++i) {
      RECT item{};
      Header_GetItemRect(header, i, &item);
      EXPECT_LE(measure.Width(kAdListColumns[i].header) + 12, item.right - item.left) << "column " << i;
      EXPECT_LE(measure.metrics.tmHeight, item.bottom - item.top) << "column " << i;
    }
  }

  // Every control with a caption or a value, in the window as it is.
  void CheckEveryText() {
    for (const ControlSpec& def : Definition()) {
      HWND control = Control(def.id);
      if (!control || !IsWindowVisible(control)) continue;
      SCOPED_TRACE(Utf8(def.name) + " at " + std::to_string(dpi_) + " DPI");
      const std::wstring text = WindowTextOf(control);
      switch (def.kind) {
        case Kind::Label:
          if (def.flags & kWordWrap) {
            RECT client, needed;
            GetClientRect(control, &client);
            needed = client;
            Measure measure(control);
            DrawTextW(measure.dc, text.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
            EXPECT_LE(needed.bottom, client.bottom) << "lines";
            EXPECT_LE(needed.right, client.right) << "width";
          } else if (!text.empty()) {
            CheckLabel(control, text);
          }
          break;
        case Kind::Edit: {
          std::vector<std::wstring> values{text};
          if (def.flags & kSpinButtons) values.push_back(L"100");  // the widest the buttons give
          if (def.typingLimit == 5) values.push_back(L"MKV");
          CheckEdit(control, values);
          break;
        }
        case Kind::Button:
          CheckButton(control, text);
          break;
        case Kind::CheckBox:
          CheckCheckBox(control);
          break;
        case Kind::DropDown:
          CheckDropDown(control);
          break;
        case Kind::ListView:
          CheckListHeader(control);
          break;
        case Kind::Hyperlink: {
          Measure measure(control);
          RECT client;
          GetClientRect(control, &client);
          EXPECT_LE(measure.Width(SpecOf(def.id).text), client.right);
          EXPECT_LE(measure.metrics.tmHeight, client.bottom);
          ExpectUncovered(control, ToScreen(control, client), "link");
          break;
        }
        default:
          break;
      }
    }
  }

  UINT dpi_ = 0;
};

// The window and every control keep their places, scaled; every text is
// whole, with the about text shown and with the style group shown over it.
TEST_F(WindowLayoutTest, TextsWholeAndUncovered) {
  HWND window = window_.handle();
  ASSERT_EQ(GetDpiForWindow(window), dpi_);
  RECT frame;
  GetWindowRect(window, &frame);
  EXPECT_NEAR(frame.right - frame.left, Scaled(MainWindowSpec().width), 1);
  EXPECT_NEAR(frame.bottom - frame.top, Scaled(MainWindowSpec().height), 1);
  for (const ControlSpec& def : Definition()) {
    if (HWND control = Control(def.id)) {
      const RECT place = PlaceOf(control);
      EXPECT_EQ(place.left, Scaled(def.place.left)) << Utf8(def.name);
      EXPECT_EQ(place.top, Scaled(def.place.top)) << Utf8(def.name);
    }
  }

  CheckEveryText();
  // The completion texts of a run and of a removal, with counts of seven
  // digits, whole in the status label.
  HWND status = Control(Ctl::StatusLabel);
  for (const std::wstring& text : {CompletionText(9999999), RemovalCompletionText(9999999, 9999999, 9999999)}) {
    SCOPED_TRACE(Utf8(text) + " at " + std::to_string(dpi_) + " DPI");
    SetWindowTextW(status, text.c_str());
    CheckLabel(status, text);
  }
  Screenshot((L"layout-" + std::to_wstring(dpi_) + L"dpi-srt.png").c_str());
  window_.ShowStyleGroup(true);
  SetText(Ctl::FontNameBox, L"Microsoft YaHei UI");  // a longer face from the font dialog
  CheckEveryText();
  Screenshot((L"layout-" + std::to_wstring(dpi_) + L"dpi-ssa.png").c_str());
  for (Ctl list : {Ctl::FormatList, Ctl::AlignmentList, Ctl::DisplayModeList, Ctl::ShadowSizeList,
                   Ctl::EncodingList}) {
    SCOPED_TRACE(Utf8(SpecOf(list).name) + " at " + std::to_string(dpi_) + " DPI");
    CheckDropDownTextCentred(Control(list));
  }
}

}  // namespace
}  // namespace varnel::ui
