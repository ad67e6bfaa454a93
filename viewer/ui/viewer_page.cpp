/*
 * Passes each navigation and new-window request to the page's handler if one is set, otherwise
 * uses a default.
 */
#include "viewer_page.h"

namespace bookloom {

bool TViewerPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  // With no handler set, every navigation is allowed to load.
  return onNavigate ? onNavigate(url, type, isMainFrame) : true;
}

QWebEnginePage* TViewerPage::createWindow(WebWindowType type) {
  return onNewWindow ? onNewWindow(type) : nullptr;
}

}  // namespace bookloom
