// Dialog layout from the message catalogue: mirrored, scaled, translated.
#include "shell/win32/dialog_layout.h"

#include "platform/strings.h"
#include "shell/dialog_scaling.h"
#include "shell/message_catalogue.h"

namespace {

const int kMaxChildren = 512;
const int kCaptionSize = 1024;
// The dialog resource type, spelled for the narrow lookup whatever the
// build's character set.
const LPCSTR kDialogResourceType = MAKEINTRESOURCEA(5);

void TranslateWindowText(HWND window, const char* templateName) {
  char text[kCaptionSize];
  if (::GetWindowTextA(window, text, kCaptionSize) <= 0) return;
  char translated[kCaptionSize];
  Translate(text, translated, sizeof(translated), templateName, TextKind::Dialog);
  if (!StrEqual(text, translated)) ::SetWindowTextA(window, translated);
}

// The control's rectangle in its dialog's client coordinates. Mapping (not
// subtracting the window's corner) keeps this right in mirrored dialogs,
// where client x runs from the right edge.
RECT ChildRect(HWND window, HWND child) {
  RECT r;
  ::GetWindowRect(child, &r);
  ::MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&r), 2);
  if (r.left > r.right) {
    LONG swap = r.left;
    r.left = r.right;
    r.right = swap;
  }
  // A drop-down combo box is sized by its open list, not by its closed field.
  char className[16];
  if (::GetClassNameA(child, className, sizeof(className)) > 0 && CompareNoCase(className, "ComboBox") == 0) {
    RECT dropped;
    if (::SendMessageA(child, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped)) != 0 &&
        dropped.bottom - dropped.top > r.bottom - r.top)
      r.bottom = r.top + (dropped.bottom - dropped.top);
  }
  return r;
}

void ScaleChild(HWND window, HWND child, const DialogScale& scale) {
  RECT r = ChildRect(window, child);
  ::SetWindowPos(child, nullptr, ScalePosition(r.left, scale.Horizontal), ScalePosition(r.top, scale.Vertical),
                 ScaleSize(r.right - r.left + 1, scale.Horizontal), ScaleSize(r.bottom - r.top + 1, scale.Vertical),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void DetectLayout() {
  if (::FindResourceA(::GetModuleHandleA(nullptr), "RTL", kDialogResourceType) != nullptr) {
    Catalogue.RightToLeft = true;
    return;
  }
  char direction[8];
  Translate("LTR", direction, sizeof(direction), "LTR", TextKind::Dialog);
  Catalogue.RightToLeft = StrEqual(direction, "RTL");
}

void MirrorDialogIfRightToLeft(HWND window) {
  if (!Catalogue.RightToLeft) return;
  LONG exStyle = ::GetWindowLongA(window, GWL_EXSTYLE);
  if ((exStyle & WS_EX_LAYOUTRTL) == 0) ::SetWindowLongA(window, GWL_EXSTYLE, exStyle | WS_EX_LAYOUTRTL);
}

void InitDialogLayout(HWND window, const char* templateName) {
  DialogScale scale = DialogScaleFor(templateName);
  if (scale.On) {
    RECT outer, client;
    ::GetWindowRect(window, &outer);
    ::GetClientRect(window, &client);
    int32_t frameWidth = (outer.right - outer.left + 1) - client.right;
    int32_t frameHeight = (outer.bottom - outer.top + 1) - client.bottom;
    ::SetWindowPos(window, nullptr, 0, 0, ScaleSize(client.right, scale.Horizontal) + frameWidth,
                   ScaleSize(client.bottom, scale.Vertical) + frameHeight,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  TranslateWindowText(window, templateName);
  HWND first = ::GetWindow(window, GW_CHILD);
  HWND child = first;
  for (int n = 0; child != nullptr && n < kMaxChildren; ++n) {
    TranslateWindowText(child, templateName);
    if (scale.On) ScaleChild(window, child, scale);
    child = ::GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}
