// The print and save dialogs that pages may ask for. Nothing is printed or
// saved without the user's say in a dialog of the view's own: transient for
// the view's window, never modal to it, and gone with the view.
#pragma once

#include <webkit2/webkit2.h>

namespace webhost::detail {

// Takes the view's print requests: each asks the user in a print dialog.
// Call once, when the view is made.
void watch_prints(WebKitWebView* view);

// Takes every download of the context's views: each asks the user where to
// save it, or is cancelled.
void watch_downloads(WebKitWebContext* context);

}  // namespace webhost::detail
