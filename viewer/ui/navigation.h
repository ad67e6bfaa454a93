// The viewer's navigation rules: what happens to a URL the browser is about
// to load, and how an "exec:" or shell target splits into program and
// parameters.
#pragma once

#include <QString>
#include <QStringList>

namespace bookloom {

enum class TNavAction {
  Allow,     // load it in the viewer
  Exec,      // run through RunExternal, cancel
  OpenBook,  // "cmd:openbook": the open command, cancel
  External,  // hand to the desktop's browser or mail program, cancel
  Refuse,    // a command link from a page that is not the book's: cancel
};

// True when url is served from the open book: it begins with baseURL,
// ignoring case. An empty base URL, or one without its closing "/", matches
// nothing, so that no look-alike path passes.
bool IsBookPage(const QString& url, const QString& baseURL);

// Decides a navigation of the main browser. Prefixes are compared ignoring
// case; baseURL is the page server's base URL. sourcePage is the page the
// navigation starts from (empty when unknown): "exec:" and "cmd:" links are
// honoured only from the book's own pages, so that no other page can start
// a program or a viewer command.
TNavAction DecideNavigation(const QString& url, const QString& sourcePage, const QString& baseURL,
                            bool openExternal);

// A new-window request: web addresses leave the viewer, everything else is
// shown in the viewer's own window.
bool NewWindowGoesExternal(const QString& url);

struct TExternalTarget {
  QString program;
  QString parameters;
  QStringList arguments;  // parameters split as a shell would (book first)
};
// Splits a decoded target: "exec:" + program + ";" + parameters, otherwise
// program + tab + parameters. A target whose program is a book
// (".pagemint", or the extension of the open book file unless ".exe")
// becomes the viewer itself with the book as first parameter.
TExternalTarget SplitExternalTarget(const QString& decoded, const QString& dataFile,
                                    const QString& viewerExe);

}  // namespace bookloom
