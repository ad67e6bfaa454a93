// The page server's cache of inflated pages: what it keeps, when it lets
// go, and that a book file changed on disk is served as a fresh read gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "book_fixtures.h"
#include "page_cache.h"
#include "page_server.h"
#include "text_util.h"

namespace bookloom {
namespace {

using test::TempDir;
using test::Text;

std::shared_ptr<const TCachedPage> Page(const std::string& body) {
  return std::make_shared<TCachedPage>(TCachedPage{std::make_shared<std::string>(body), "text/html"});
}

TEST(PageCache, KeepsWhileTheStampHoldsAndWithinTheBudget) {
  const TQzFileRecord a, b, c;
  TFileStamp one, two;
  one.ino = 1;
  one.size = 100;
  two = one;
  two.mtimeNs = 5;  // the same file written again

  TPageCache cache(20);  // bytes of body and content type
  EXPECT_EQ(cache.Find(&a, one), nullptr);
  cache.Keep(&a, one, Page("12345"));  // 5 + 9
  ASSERT_NE(cache.Find(&a, one), nullptr);
  EXPECT_EQ(*cache.Find(&a, one)->body, "12345");
  EXPECT_EQ(cache.Find(&b, one), nullptr);
  cache.Keep(&b, one, Page("123"));  // 14 + 12 passes the budget: not kept
  EXPECT_EQ(cache.Find(&b, one), nullptr);
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_EQ(cache.Bytes(), 14u);

  // Another stamp empties it; a page read under the old stamp is dropped.
  EXPECT_EQ(cache.Find(&a, two), nullptr);
  EXPECT_EQ(cache.Count(), 0u);
  EXPECT_EQ(cache.Bytes(), 0u);
  cache.Keep(&a, one, Page("old"));
  EXPECT_EQ(cache.Find(&a, two), nullptr);
  cache.Keep(&c, two, Page("new"));
  EXPECT_EQ(*cache.Find(&c, two)->body, "new");
}

TEST(PageCache, StampFollowsTheFile) {
  TempDir dir;
  const std::string path = dir.file("f");
  TFileStamp s0, s1, s2;
  EXPECT_FALSE(StampFile(path, s0));
  EXPECT_FALSE(StampFile("", s0));
  test::WriteBytes(path, Text("abc"));
  ASSERT_TRUE(StampFile(path, s0));
  ASSERT_TRUE(StampFile(path, s1));
  EXPECT_EQ(s0, s1);
  test::WriteBytes(path, Text("abcd"));  // same inode, other size
  ASSERT_TRUE(StampFile(path, s1));
  EXPECT_NE(s0, s1);
  test::WriteBytes(dir.file("g"), Text("abcd"));
  ASSERT_EQ(std::rename(dir.file("g").c_str(), path.c_str()), 0);  // another inode
  ASSERT_TRUE(StampFile(path, s2));
  EXPECT_NE(s1, s2);
}

// One entry, first in the container, so it sits at the same place in every
// version of the book written below; the served book keeps its directory.
TBytes OneEntryBook(const std::string& content) {
  std::vector<TBookEntry> e(1);
  e[0].name = u"index.html";
  e[0].data = Text(content);
  return BuildContainer(e);
}

TEST(PageCache, BookFileChangedOnDiskIsServedAnew) {
  TempDir dir;
  const std::string path = dir.file("book.pagemint");
  test::WriteBytes(path, OneEntryBook("<p>first</p>"));
  auto book = std::make_shared<TQzLzhArchive>(path);
  ASSERT_TRUE(book->FOpen);
  const std::int32_t pos = book->GetFileRecord(u"index.html")->filepos;
  TViewerLog log;
  log.SetEnabled(true);
  TPageServer server(TMimeTable::CreateDefault(), &log);
  server.SetBook(book);

  EXPECT_EQ(server.HandleRequest("/index.html").Body(), "<p>first</p>");
  EXPECT_EQ(server.HandleRequest("/INDEX.HTML").Body(), "<p>first</p>");  // from the cache

  struct Case {
    const char* how;
    bool rename;  // written beside and moved over, as installers do; else rewritten in place
    std::string content;
  } cases[] = {
      {"moved over", true, "<p>second</p>"},
      {"rewritten in place", false, "<p>the third one</p>"},
      {"moved over, same length", true, "<p>fourth, again</p>"},
  };
  for (const auto& c : cases) {
    const TBytes bytes = OneEntryBook(c.content);
    if (c.rename) {
      test::WriteBytes(dir.file("next"), bytes);
      ASSERT_EQ(std::rename(dir.file("next").c_str(), path.c_str()), 0);
    } else {
      test::WriteBytes(path, bytes);
    }
    ASSERT_EQ(TQzLzhArchive(path).GetFileRecord(u"index.html")->filepos, pos) << c.how;
    for (int round = 0; round < 2; ++round) {
      const TPageResponse r = server.HandleRequest("/index.html");
      EXPECT_EQ(r.status, 200) << c.how;
      EXPECT_EQ(r.Body(), c.content) << c.how << ", round " << round;
      EXPECT_EQ(r.contentType, "text/html") << c.how;
    }
  }
  // Cached pages are logged like read ones.
  const auto lines = log.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"Ok: INDEX.HTML"), lines.end());

  // A book file that is gone is not served from the cache.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  EXPECT_EQ(server.HandleRequest("/index.html").status, 500);
}

}  // namespace
}  // namespace bookloom
