// The viewer's main form end to end: the packaged help viewer with the
// manual appended, command-line pages, a later start, the context map,
// "close", commands and external links, command links from other pages,
// zoom keys, and books replaced while the page server answers requests.
#include <atomic>
#include <random>
#include <thread>

#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QWebEngineView>
#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <httplib.h>

#include "qz_magic.h"
#include "viewer_test_support.h"
#include "winpos_store.h"

using bookloom::TFrmViewerMain;
using namespace viewertest;

namespace {

// Receives what the viewer hands to the desktop, so that no real browser
// or mail program starts.
class TUrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Every URL the desktop hands over is appended in arrival order;
  // ExternalLinksAreNotLoadedInTheViewer checks that there are four.
  QList<QUrl> urls;
 public slots:
  // The slot's name must match the "open" passed to QDesktopServices::setUrlHandler, which calls
  // the slot by name with the URL.
  void open(const QUrl& url) { urls << url; }
};

// The form is held in a QPointer, so a test whose window destroys itself sees the pointer become
// null, and TearDown deletes only a form that still exists.
class ViewerForm : public ::testing::Test {
 protected:
  // The form is built from the executable path and the arguments, and is shown only when CanStart
  // is true; otherwise it is returned unshown. Each call overwrites form without deleting the
  // previous one.
  TFrmViewerMain* Make(const QStringList& args, const QString& exe = QStringLiteral(SW_HELP_VIEWER)) {
    form = new TFrmViewerMain({exe, args});
    if (!form->CanStart) return form;
    form->ShowForm();
    return form;
  }
  void TearDown() override {
    if (form) delete form.data();
  }
  QPointer<TFrmViewerMain> form;
};

std::string LinksPage() {
  return "<html><head><title>Test book</title></head><body>"
         "<a id='ext' href='https://example.com/outside'>ext</a> "
         "<a id='mail' href='mailto:someone@example.com'>mail</a> "
         "<a id='cmd' href='cmd:openbook'>open</a> "
         "<a id='blankpage' target='_blank' href='page2.html'>page2</a> "
         "<a id='blankext' target='_blank' href='https://example.org/'>ext2</a>"
         "</body></html>";
}

}  // namespace

TEST_F(ViewerForm, ManualOpensAtItsStartPage) {
  Make({});
  ASSERT_TRUE(form->CanStart);
  ASSERT_TRUE(WaitForPage(form, QStringLiteral("/index.html")));
  // An empty DataFile stands for the book appended to the executable, as the failure message says.
  EXPECT_EQ(form->DataFile(), QString()) << "the appended book";
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Spindlewatch Help"));
  EXPECT_TRUE(form->MenuBarVisible());
  // The contents page puts the overview into its topic frame.
  EXPECT_TRUE(WaitForScript(form, QStringLiteral("document.getElementById('topic').contentDocument.title"),
                            QStringLiteral("Overview")));
  // Book menus: the main menu has the Topics submenu, the context menu the
  // browser commands bound to the actions.
  QStringList main;
  for (QAction* a : form->MainMenuPopup()->actions()) main << a->text();
  EXPECT_TRUE(main.contains(QStringLiteral("&Topics"))) << main.join('|').toStdString();
  // The context menu must hold the very action found under the ":copy" hint, not just one with the
  // same text.
  EXPECT_TRUE(form->ContextMenuPopup()->actions().contains(form->ActionByHint(QStringLiteral(":copy"))));
}

TEST_F(ViewerForm, PageArgumentShowsThatPage) {
  // A "page?topic" argument opens the contents page with the named topic in its frame, which the
  // title check on the topic frame confirms.
  Make({QStringLiteral("index.html?hid_smart.htm")});
  ASSERT_TRUE(WaitForPage(form, QStringLiteral("/index.html?hid_smart.htm")));
  EXPECT_TRUE(WaitForScript(form, QStringLiteral("document.getElementById('topic').contentDocument.title"),
                            QStringLiteral("SMART attributes")));
}

TEST_F(ViewerForm, ContextNumbersGoThroughTheMap) {
  // The context number 1008 is turned into hid_export.htm by the map before the page loads.
  Make({QStringLiteral("1008")});
  ASSERT_TRUE(WaitForPage(form, QStringLiteral("/index.html?hid_export.htm")));
  // The first form is deleted here because the next Make overwrites form without deleting it.
  delete form.data();
  // A number the map lacks gives the start page.
  Make({QStringLiteral("424242")});
  ASSERT_TRUE(WaitForPage(form, QStringLiteral("/index.html")));
}

TEST_F(ViewerForm, CloseArgumentClosesTheWindow) {
  // The form still starts (CanStart) and then goes away by itself, so the QPointer turns null
  // within the timeout.
  Make({QStringLiteral("index.html?hid_smart.htm"), QStringLiteral("CLOSE"), QStringLiteral("never.htm")});
  ASSERT_TRUE(form->CanStart);
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.isNull(); }, kLoadTimeoutMs));
}

TEST_F(ViewerForm, LaterStartHandsItsArgumentsToTheFirst) {
  Make({});
  ASSERT_TRUE(WaitForPage(form, QStringLiteral("/index.html")));
  QProcess later;
  // The second process runs the same packaged viewer; it passes its page argument to this running
  // instance and is expected to exit normally with code 0.
  later.start(QStringLiteral(SW_HELP_VIEWER), {QStringLiteral("index.html?hid_history.htm")});
  ASSERT_TRUE(later.waitForStarted(30000));
  // The later process ends by itself; meanwhile this one serves the hand-over.
  ASSERT_TRUE(QTest::qWaitFor([&] { return later.state() == QProcess::NotRunning; }, kLoadTimeoutMs));
  EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(later.exitCode(), 0);
  EXPECT_TRUE(WaitForPage(form, QStringLiteral("/index.html?hid_history.htm")));
  // A later start without arguments returns to the start page.
  later.start(QStringLiteral(SW_HELP_VIEWER), {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return later.state() == QProcess::NotRunning; }, kLoadTimeoutMs));
  EXPECT_TRUE(WaitForPage(form, QStringLiteral("/index.html")));
}

TEST_F(ViewerForm, CmdOpenBookLinkRunsTheOpenCommand) {
  const QString first = WriteBook("links.pagemint", {{u"index.html", LinksPage()}}, {u"Title=Links"});
  // INDEX names the second book's start page, which is why the load below ends at /start.html and
  // not /index.html.
  const QString second = WriteBook("second.pagemint", {{u"start.html", "<title>Second</title>second"}},
                                   {u"Title=Second book", u"INDEX=start.html"});
  Make({first});
  // The open-book dialog is replaced so that no real dialog appears; it always answers with the
  // second book's path.
  form->FOpenBookDialog = [&](QWidget*, const QString&) { return second; };
  ASSERT_TRUE(WaitForPage(form, QStringLiteral("/index.html")));
  EXPECT_EQ(form->DataFile(), first);
  // On failure, the page's whole HTML is printed to show what the viewer loaded.
  ASSERT_TRUE(WaitForScript(form, QStringLiteral("!!document.getElementById('cmd')"), true))
      << RunScript(form, QStringLiteral("document.documentElement.outerHTML")).toString().toStdString();
  RunScript(form, QStringLiteral("document.getElementById('cmd').click()"));
  ASSERT_TRUE(WaitForPage(form, QStringLiteral("/start.html")));
  EXPECT_EQ(form->DataFile(), second);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Second book"));
}

TEST_F(ViewerForm, ExternalLinksAreNotLoadedInTheViewer) {
  TUrlCatcher catcher;
  // http, https and mailto are routed to the catcher for this test and unrouted at its end.
  for (const char* scheme : {"http", "https", "mailto"})
    QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
  const QString book = WriteBook("external.pagemint",
                                 {{u"index.html", LinksPage()}, {u"page2.html", "<title>2</title>two"}},
                                 {u"Title=External", u"OpenExternal=1"});
  Make({book});
  ASSERT_TRUE(WaitForPage(form, QStringLiteral("/index.html")));
  ASSERT_TRUE(WaitForScript(form, QStringLiteral("!!document.getElementById('ext')"), true));
  const QUrl start = form->Browser()->url();
  // ExternalOpened carries the handed-out URL as its first argument; urlChanged on the view would
  // show any navigation inside the viewer.
  QSignalSpy opened(form.data(), &TFrmViewerMain::ExternalOpened);
  QSignalSpy moved(form->Browser(), &QWebEngineView::urlChanged);
  // The click order fixes the order of the expected URL list below; blankpage, a page of the book
  // opened with target _blank, is handed out too, as BaseURL plus its name.
  for (const char* id : {"ext", "mail", "blankext", "blankpage"}) {
    // Each click must raise the count above the value it had before that click, so one emission
    // cannot satisfy two clicks.
    const int before = int(opened.count());
    RunScript(form, QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened.count() > before; }, 30000)) << id;
  }
  QStringList urls;
  for (const auto& args : opened) urls << args.at(0).toString();
  EXPECT_EQ(urls, (QStringList{"https://example.com/outside", "mailto:someone@example.com",
                               "https://example.org/", form->BaseURL() + "page2.html"}));
  // Four URLs at the catcher means each ExternalOpened also reached the desktop handler.
  EXPECT_EQ(catcher.urls.size(), 4);
  // No urlChanged and an unchanged URL mean none of the four links was loaded inside the viewer.
  EXPECT_EQ(moved.count(), 0);
  EXPECT_EQ(form->Browser()->url(), start);
  for (const char* scheme : {"http", "https", "mailto"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

TEST_F(ViewerForm, ZoomKeysStepByTenBetweenLimits) {
  Make({});
  ASSERT_TRUE(WaitForPage(form, QStringLiteral("/index.html")));
  // The wait lasts until the zoom has settled on the default, so that the key presses start from a
  // known value.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->Zoom() == form->DefaultZoomValue; }, 10000));
  // Keys go to the view's focus proxy when it has one, the widget that receives keyboard input for
  // the web view.
  QWidget* target = form->Browser()->focusProxy() ? form->Browser()->focusProxy() : form->Browser();
  auto press = [&](Qt::Key key, int times) {
    for (int i = 0; i < times; ++i) {
      QTest::keyPress(target, key, Qt::ControlModifier);
      QTest::keyRelease(target, key, Qt::ControlModifier);
    }
  };
  // Ctrl+0 resets to the default before each series, so each series starts from base.
  press(Qt::Key_0, 1);
  ASSERT_EQ(form->Zoom(), form->DefaultZoomValue);
  const int base = form->Zoom();
  press(Qt::Key_Plus, 10);
  EXPECT_EQ(form->Zoom(), base + 100);
  // Steps of ten continue past 400, up to the browser's largest zoom.
  const int past400 = (410 - base + 9) / 10;
  press(Qt::Key_0, 1);
  press(Qt::Key_Plus, past400);
  EXPECT_EQ(form->Zoom(), base + 10 * past400);
  // Fifty more steps go far past the top, and the zoom stops at 500.
  press(Qt::Key_Plus, 50);
  EXPECT_EQ(form->Zoom(), 500);
  press(Qt::Key_0, 1);
  // From base 100 this is (100 - 30) / 10 = 7 steps, down to 30; the count is exact only when base
  // ends in zero.
  press(Qt::Key_Minus, (base - 30) / 10);
  EXPECT_EQ(form->Zoom(), 30);
  // Below 30 one step goes to 25, not 20, and a further step stays at 25.
  press(Qt::Key_Minus, 1);
  EXPECT_EQ(form->Zoom(), 25);
  press(Qt::Key_Minus, 1);
  EXPECT_EQ(form->Zoom(), 25);
}

TEST_F(ViewerForm, BookWithoutSettingsAndNoBookUseDefaults) {
  // An executable without a book appended: built-in start page, defaults.
  Make({}, QCoreApplication::applicationFilePath());
  ASSERT_TRUE(WaitForPage(form, QStringLiteral("/:default.html")));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Pagemint Viewer"));
  EXPECT_FALSE(form->MenuBarVisible());
  const QList<QAction*> items = form->ContextMenuPopup()->actions();
  // With no book only one context-menu entry exists, the open-book action.
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0], form->ActionByHint(QStringLiteral(":openbook")));
  EXPECT_EQ(items[0]->text(), QStringLiteral("Open Pagemint Book"));
}

// A manual appended to the viewer that cannot be read whole: the start page
// says the manual in the program is damaged, not the empty "open a book" page.
TEST_F(ViewerForm, DamagedManualIsSaidOnTheStartPage) {
  QFile exe(QStringLiteral(SW_HELP_VIEWER));
  ASSERT_TRUE(exe.open(QIODevice::ReadOnly));
  QByteArray bytes = exe.readAll();
  // The magic marks where the appended book begins; without it the test cannot build a damaged
  // copy.
  const qsizetype magic = bytes.indexOf(QByteArray::fromStdString(bookloom::QzMagic()));
  ASSERT_GE(magic, 0);
  const qsizetype base = magic + qsizetype(bookloom::kQzMagicLength);
  // Each byte is read as unsigned, so values of 0x80 and above do not sign-extend when shifted.
  const auto byte = [&](int k) { return qsizetype(static_cast<unsigned char>(bytes[base + k])); };
  // Three little-endian bytes after the magic give the directory's offset from base: for example
  // 0x10, 0x02, 0x00 gives 0x0210 = 528, so the directory starts at base + 528.
  const qsizetype dirAt = base + (byte(0) | byte(1) << 8 | byte(2) << 16);
  ASSERT_LT(dirAt + 2, bytes.size());
  // Only two bytes of the directory are kept, so the book is present but cannot be read whole.
  bytes.truncate(dirAt + 2);  // the directory cut off
  QFile copy(RunFolder() + QStringLiteral("/damaged-viewer"));
  ASSERT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // The whole truncated image must be written, or the viewer would be started on a different file.
  ASSERT_EQ(copy.write(bytes), bytes.size());
  copy.close();
  Make({}, copy.fileName());
  ASSERT_TRUE(WaitForPage(form, QStringLiteral("/:damaged.html")));
  EXPECT_EQ(RunScript(form, QStringLiteral("document.title")).toString(),
            QStringLiteral("The manual is damaged"));
  EXPECT_TRUE(RunScript(form, QStringLiteral("document.body.innerText"))
                  .toString()
                  .contains(QStringLiteral("The manual in the program is damaged")));
}

TEST_F(ViewerForm, WindowPositionIsSavedOnClose) {
  // SaveRegistry=1 makes the viewer store its position on close; DefaultWidth and DefaultHeight
  // give the starting size checked below.
  const QString book = WriteBook("saved.pagemint", {{u"index.html", "<title>s</title>saved"}},
                                 {u"SaveRegistry=1", u"DefaultWidth=640", u"DefaultHeight=480"});
  Make({book});
  ASSERT_TRUE(WaitForPage(form, QStringLiteral("/index.html")));
  // The geometry is taken before close, because the form is destroyed afterwards.
  const QRect r = form->frameGeometry();
  form->close();
  // Saving happens on close, so the store is read only once the form has been destroyed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.isNull(); }, 30000));
  std::u16string saved;
  // The store is keyed by the book's path, and Read fails when nothing was saved for that key.
  ASSERT_TRUE(bookloom::TWinPosStore().Read(book.toStdU16String(), saved));
  EXPECT_EQ(saved, bookloom::FormatWinPos({r.x(), r.y(), r.width(), r.height()}, false));
  // frameGeometry includes the window frame, so the width is compared with 640 with 20 pixels of
  // slack.
  EXPECT_NEAR(r.width(), 640, 20) << "DefaultWidth of the book";
}

TEST_F(ViewerForm, DebugLogAndExecLinks) {
  const QString book = WriteBook(
      "debug.pagemint",
      {{u"index.html", "<title>d</title><a id='exec' href='exec:/bin/true;one%20two'>run</a>"}},
      {u"Debug=1"});
  Make({book});
  ASSERT_TRUE(WaitForPage(form, QStringLiteral("/index.html")));
  // ExternalRun carries the program as its first argument and the argument list as its second.
  QSignalSpy ran(form.data(), &TFrmViewerMain::ExternalRun);
  ASSERT_TRUE(WaitForScript(form, QStringLiteral("!!document.getElementById('exec')"), true));
  RunScript(form, QStringLiteral("document.getElementById('exec').click()"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran.count() == 1; }, 30000));
  EXPECT_EQ(ran[0][0].toString(), QStringLiteral("/bin/true"));
  EXPECT_EQ(ran[0][1].toStringList(), (QStringList{"one", "two"})) << "escapes decoded, then split";
  // The server's lines and the window's own reach the debug log.
  QStringList lines;
  for (const auto& l : form->Log().Lines()) lines << QString::fromStdU16String(l);
  const QString all = lines.join('\n');
  EXPECT_TRUE(all.contains(QStringLiteral("Load page: ") + form->BaseURL() + "index.html")) << all.toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral("Ok: index.html"))) << all.toStdString();
  // The log keeps the link as written, escapes included, while the signal carries the decoded
  // arguments.
  EXPECT_TRUE(all.contains(QStringLiteral("Execute file: exec:/bin/true;one%20two"))) << all.toStdString();
}

// A page from elsewhere (here another loopback server) can neither start a
// program nor run a viewer command; the book's own page still can.
TEST_F(ViewerForm, CommandLinksFromOtherPagesDoNothing) {
  // A second HTTP server on the loopback address plays a site that is not part of the book.
  httplib::Server other;
  other.Get("/page.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><title>Other</title></head><body>"
                    "<a id='exec' href='exec:/bin/true;remote'>run</a> "
                    "<a id='cmd' href='cmd:openbook'>open</a> "
                    "<a id='blankexec' target='_blank' href='exec:/bin/true;window'>new</a>"
                    "</body></html>",
                    "text/html");
  });
  const int port = other.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  // listen_after_bind blocks, so the server runs on its own thread.
  std::thread serving([&] { other.listen_after_bind(); });
  // Stop's destructor stops the server and joins the thread, also when an ASSERT returns early; it
  // is declared after the thread, so it runs before the thread is destroyed.
  struct Stop {
    httplib::Server& s;
    std::thread& t;
    ~Stop() {
      s.stop();
      t.join();
    }
  } stop{other, serving};

  const QString book = WriteBook(
      "origin.pagemint",
      {{u"index.html", "<title>d</title><a id='exec' href='exec:/bin/true;book'>run</a>"}},
      {u"Debug=1"});
  Make({book});
  ASSERT_TRUE(WaitForPage(form, QStringLiteral("/index.html")));
  QSignalSpy ran(form.data(), &TFrmViewerMain::ExternalRun);
  int dialogs = 0;
  // The replacement dialog counts its calls, so a cmd:openbook that got through would show up as a
  // nonzero count.
  form->FOpenBookDialog = [&](QWidget*, const QString&) {
    ++dialogs;
    return QString();
  };
  // Refusals are counted from the debug log, which is why this book sets Debug=1.
  auto refusals = [&] {
    int n = 0;
    for (const auto& l : form->Log().Lines())
      n += QString::fromStdU16String(l).startsWith(QStringLiteral("Command ignored, not from a page of the book: "));
    return n;
  };

  const QString remote = QStringLiteral("http://127.0.0.1:%1/page.html").arg(port);
  form->LoadPage(remote);
  ASSERT_TRUE(WaitForScript(form, QStringLiteral("document.title"), QStringLiteral("Other")));
  ASSERT_EQ(form->Browser()->url().toString(), remote);
  // The cases are a plain exec link, a viewer command, an exec link opening a new window, and a
  // script navigation whose scheme is in capitals; each must leave one more refusal line in the
  // log.
  const char* scripts[] = {
      "document.getElementById('exec').click()",
      "document.getElementById('cmd').click()",
      "document.getElementById('blankexec').click()",
      "location.href = 'EXEC:/bin/true;script'",
  };
  for (const char* script : scripts) {
    const int before = refusals();
    RunScript(form, QString::fromUtf8(script));
    EXPECT_TRUE(QTest::qWaitFor([&] { return refusals() > before; }, 30000)) << script;
  }
  // No program ran, no dialog opened and the view stayed on the remote page.
  EXPECT_EQ(ran.count(), 0);
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(form->Browser()->url().toString(), remote);

  // Back on the book's page, its link runs.
  form->LoadPage(QString());
  ASSERT_TRUE(WaitForPage(form, QStringLiteral("/index.html")));
  ASSERT_TRUE(WaitForScript(form, QStringLiteral("!!document.getElementById('exec')"), true));
  RunScript(form, QStringLiteral("document.getElementById('exec').click()"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran.count() == 1; }, 30000));
  // The argument comes from the book's own link, not from any of the remote ones.
  EXPECT_EQ(ran[0][1].toStringList(), QStringList{"book"});
}

// Requests keep being answered, whole and from one book or the other, while
// the books are swapped under the server.
TEST_F(ViewerForm, ReplacingTheBookLosesNoRequest) {
  // A fixed seed gives the same blobs on every run; each is 3 << 20 bytes, that is 3 MiB.
  std::mt19937 rnd(7);
  auto blob = [&](char tag) {
    std::string s(3 << 20, '\0');
    for (char& c : s) c = char(rnd());
    // The leading tag keeps A and B different whatever the random bytes are.
    s[0] = tag;
    return s;
  };
  const std::string dataA = blob('A'), dataB = blob('B');
  const QString bookA = WriteBook("swapA.pagemint", {{u"index.html", "<title>a</title>a"}, {u"data.bin", dataA}}, {u"Title=A"});
  const QString bookB = WriteBook("swapB.pagemint", {{u"index.html", "<title>b</title>b"}, {u"data.bin", dataB}}, {u"Title=B"});
  Make({bookA});
  ASSERT_TRUE(WaitForPage(form, QStringLiteral("/index.html")));
  const QUrl base(form->BaseURL());
  const std::string path = base.path().toStdString() + "data.bin";
  std::atomic<bool> finished{false};
  std::atomic<int> good{0}, bad{0};
  std::thread client([&] {
    // The client runs on its own thread over the form's loopback port, so its requests overlap the
    // swaps made here.
    httplib::Client cli("127.0.0.1", base.port());
    cli.set_read_timeout(60, 0);
    for (int i = 0; i < 30; ++i) {
      auto res = cli.Get(path.c_str());
      // A reply counts as good only with status 200 and a body equal, whole, to one of the two
      // blobs; a mixed or cut body counts as bad.
      if (res && res->status == 200 && (res->body == dataA || res->body == dataB)) ++good;
      else ++bad;
    }
    finished = true;
  });
  int swaps = 0;
  // Swapping stops when the client is done, or after 2000 swaps.
  while (!finished && swaps < 2000) {
    // The first swap (swaps = 0) opens book B, and the swaps then alternate with A.
    form->OpenData(swaps % 2 ? bookA : bookB);
    ++swaps;
    // qWait keeps the event loop running between swaps.
    QTest::qWait(5);
  }
  // If the swap limit ran out first, the client still gets up to 120 seconds to finish.
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 120000));
  client.join();
  EXPECT_EQ(good.load(), 30);
  EXPECT_EQ(bad.load(), 0);
  // More than one swap means the book went to B and back to A at least once.
  EXPECT_GT(swaps, 1);
}

#include "viewer_form_test.moc"
