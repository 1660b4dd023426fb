// How form controls are drawn. WebKitGTK's theme paints a drop-down list's own light face over
// whatever background and border the page gives it, while keeping the page's text colour: light
// text on a dark page's list becomes unreadable. Chromium draws such a list from the page's
// styles, with a drop-down mark in the text colour. Styles cannot tell where a page set a
// background, so every drop-down list is drawn from CSS here, with defaults of the user level
// that any rule of the page overrides, and the mark made important so that a page's
// `background` shorthand does not wipe it. Buttons and multi-line lists already take the
// page's styles.
#include "shell/internal.h"

namespace shell {
namespace {

constexpr const char* control_styles = R"css(
select:not([multiple]):not([size]), select[size="1"]:not([multiple]) {
  appearance: none;
  /* A list the page leaves alone keeps a control's shape, its text clear of the mark. */
  border-radius: 5px;
  padding: 4px 24px 4px 8px;
  text-indent: 4px;  /* Chromium's own inset of the text, inside the page's padding */
  background-image:
    linear-gradient(45deg, transparent 35%, currentColor 35% 65%, transparent 65%),
    linear-gradient(-45deg, transparent 35%, currentColor 35% 65%, transparent 65%) !important;
  background-position: right 8px center, right 3px center !important;
  background-size: 6px 6px !important;
  background-repeat: no-repeat !important;
}
)css";

}  // namespace

void add_control_styles(WebKitUserContentManager* manager) {
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
        control_styles, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_STYLE_LEVEL_USER,
        nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(manager, sheet);
    webkit_user_style_sheet_unref(sheet);
}

}  // namespace shell
