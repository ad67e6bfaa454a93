// The viewer's single-instance socket: only a folder of the user's own, and
// only a peer of the same user, ever gets the arguments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "one_instance.h"

namespace {

namespace fs = std::filesystem;
constexpr uid_t kNobody = 65534;

// Environment for one test: the temp folder and runtime folder of its own.
class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the other user is nobody";
    char name[] = "/tmp/bookloom-instance-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
    chmod(name, 0755);
    setenv("TMPDIR", folder_.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  std::string folder_;
};

// With no runtime folder the socket goes in a folder of the user's own in
// the temp folder; one that another user made there is not used.
TEST_F(InstanceTest, FolderMadeByAnotherUserIsNotUsed) {
  const std::string own = folder_ + "/bookloom-0";
  const QString path = bookloom::TOneInstance::SocketPath(QStringLiteral("key"));
  ASSERT_FALSE(path.isEmpty());
  EXPECT_TRUE(path.startsWith(QString::fromStdString(own) + u'/')) << path.toStdString();
  struct stat info {};
  ASSERT_EQ(stat(own.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  fs::remove_all(own);
  ASSERT_EQ(mkdir(own.c_str(), 0777), 0);
  ASSERT_EQ(chown(own.c_str(), kNobody, kNobody), 0);
  EXPECT_TRUE(bookloom::TOneInstance::SocketPath(QStringLiteral("key")).isEmpty());
  // Ours, but open to others: not used either.
  ASSERT_EQ(chown(own.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(own.c_str(), 0777), 0);
  EXPECT_TRUE(bookloom::TOneInstance::SocketPath(QStringLiteral("key")).isEmpty());
  // A runtime folder of another user is passed over the same way.
  setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
  ASSERT_EQ(chmod(own.c_str(), 0700), 0);
  ASSERT_EQ(chown(own.c_str(), kNobody, kNobody), 0);
  EXPECT_TRUE(bookloom::TOneInstance::SocketPath(QStringLiteral("key")).isEmpty());
  // With no private place the viewer runs on its own and hands nothing.
  bookloom::TOneInstance alone(QStringLiteral("key"));
  EXPECT_TRUE(alone.Start());
  EXPECT_FALSE(alone.Hand({QStringLiteral("index.html")}, 500));
}

// Another user listens at the socket path: the viewer neither takes it for
// a running viewer nor hands it anything.
TEST_F(InstanceTest, SocketOfAnotherUserIsNotTrusted) {
  const QString path = bookloom::TOneInstance::SocketPath(QStringLiteral("squatted"));
  ASSERT_FALSE(path.isEmpty());
  int ready[2];
  int got[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(got), 0);
  const pid_t squatter = fork();
  if (squatter == 0) {
    // Bound here (the folder is root's), listening as nobody: the peer
    // credentials are those of the listener.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.toLocal8Bit().constData(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(1);
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0 || listen(fd, 8) != 0) _exit(2);
    (void)!write(ready[1], "r", 1);
    long total = 0;
    for (int i = 0; i < 3; ++i) {
      const int c = accept(fd, nullptr, nullptr);
      if (c < 0) break;
      (void)!write(c, "A", 1);  // acknowledges whatever comes
      char buf[4096];
      const ssize_t n = read(c, buf, sizeof buf);
      total += n > 0 ? n : 0;
      (void)!write(got[1], &total, sizeof total);
      close(c);
    }
    _exit(0);
  }
  char r = 0;
  ASSERT_EQ(read(ready[0], &r, 1), 1);
  bookloom::TOneInstance first(QStringLiteral("squatted"));
  EXPECT_TRUE(first.Start()) << "the squatter was taken for a running viewer";
  bookloom::TOneInstance later(QStringLiteral("squatted"));
  EXPECT_FALSE(later.Hand({QStringLiteral("secret-topic.html")}, 1000));
  kill(squatter, SIGTERM);
  waitpid(squatter, nullptr, 0);
  close(got[1]);
  long total = 0;
  long last = 0;
  while (read(got[0], &last, sizeof last) == sizeof last) total = last;
  EXPECT_EQ(total, 0) << "bytes reached the other user's socket";
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
