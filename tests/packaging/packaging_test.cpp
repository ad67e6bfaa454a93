// The installation: desktop entries validate, `cmake --install` lays out the
// program folder, commands, units, policy, entries and man pages, the
// installed helper serves the installed hwscope-info, and `cpack -G DEB`
// builds a package with the right dependencies and a postinst that enables
// the helper's socket.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// status stays -1 when popen fails or the command does not exit normally.
struct Output {
  int status = -1;
  std::string text;
};

// Appends 2>&1 so messages on stderr land in text too. A command ended by a signal reports -1
// rather than a status.
Output Shell(const std::string& command) {
  Output out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.text.append(buf, n);
  const int status = pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// Creates a fresh private directory under /tmp and removes it with all its contents on
// destruction. If mkdtemp fails, path_ stays empty.
class TempFolder {
 public:
  TempFolder() {
    char name[] = "/tmp/spindlewatch-packaging-XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~TempFolder() {
    // The error_code overload keeps remove_all from throwing in the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(Packaging, DesktopEntriesValidate) {
  if (access("/usr/bin/desktop-file-validate", X_OK) != 0)
    GTEST_SKIP() << "desktop-file-validate is not installed (desktop-file-utils)";
  for (const char* entry : {"spindlewatch.desktop"}) {
    const Output out =
        Shell(std::string("desktop-file-validate ") + SW_PACKAGING_DIR + "/" + entry);
    EXPECT_EQ(out.status, 0) << entry << ": " << out.text;
    // The output must also be empty, so any message fails the check even when the exit status is
    // 0.
    EXPECT_EQ(out.text, "") << entry;
  }
}

TEST(Packaging, InstallLayoutAndInstalledHelper) {
  TempFolder root;
  // DESTDIR stages the files under the temporary root while --prefix /usr fixes their paths, so
  // each file lands at root + /usr/....
  const Output install =
      Shell("DESTDIR=" + root.path() + " cmake --install " SW_BUILD_DIR " --prefix /usr");
  ASSERT_EQ(install.status, 0) << install.text;
  const std::string r = root.path();
  for (const char* file :
       {"/usr/lib/spindlewatch/spindlewatch", "/usr/lib/spindlewatch/hwscope-info",
        "/usr/lib/spindlewatch/hwscope-helper", "/usr/lib/spindlewatch/libhwscope.so",
        "/usr/lib/spindlewatch/localization.txt", "/usr/lib/spindlewatch/Hwscope_localization.txt",
        "/usr/lib/spindlewatch/Help/Spindlewatch_Help",
        "/usr/lib/systemd/system/spindlewatch-helper.socket",
        "/usr/lib/systemd/system/spindlewatch-helper.service",
        "/usr/lib/systemd/user/spindlewatch-check.service",
        "/usr/lib/systemd/user/spindlewatch-check.timer",
        "/usr/share/polkit-1/actions/org.spindlewatch.hwscope.policy",
        "/usr/share/applications/spindlewatch.desktop",
        "/usr/share/man/man1/spindlewatch.1.gz", "/usr/share/man/man1/hwscope-info.1.gz",
        "/usr/share/man/man8/hwscope-helper.8.gz", "/usr/share/doc/spindlewatch/copyright",
        "/usr/share/doc/spindlewatch/changelog.gz", "/etc/spindlewatch/usb_bridges.conf"})
    EXPECT_TRUE(fs::exists(r + file)) << file;
  // Starting at login is each user's setting: nothing for every user.
  EXPECT_FALSE(fs::exists(r + "/etc/xdg/autostart"));
  // The commands must be relative links into the program folder. exists follows the link, so it
  // also proves the target resolves inside the staged root.
  for (const char* command : {"spindlewatch", "hwscope-info"}) {
    EXPECT_EQ(fs::read_symlink(r + "/usr/bin/" + command).string(),
              std::string("../lib/spindlewatch/") + command);
    EXPECT_TRUE(fs::exists(r + "/usr/bin/" + command)) << command;
  }
  // The man pages read back.
  const Output page = Shell("zcat " + r + "/usr/share/man/man1/spindlewatch.1.gz");
  EXPECT_NE(page.text.find(".SH SETTINGS"), std::string::npos);

  // The installed programs run from there: the helper serves hwscope-info.
  const std::string socket = r + "/hwscope.sock";
  const std::string machine =
      std::string("SPINDLEWATCH_MACHINE=") + SW_RESOURCES_DIR + "/machines/demo.json";
  // The child sets the machine variable for itself only, then execs the installed helper on the
  // socket. _exit(127) runs only if exec fails, and skips the test framework's exit handlers in
  // the child.
  const pid_t helper = fork();
  if (helper == 0) {
    putenv(const_cast<char*>(machine.c_str()));
    const std::string program = r + "/usr/lib/spindlewatch/hwscope-helper";
    execl(program.c_str(), "hwscope-helper", "--listen", socket.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Waits up to 100 × 50 ms = 5 s for the helper's socket to appear, and continues either way.
  for (int i = 0; i < 100 && !fs::exists(socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // env -u removes the machine variable, so the info tool can reach drive data only through the
  // helper's socket. The serial number from demo.json in its output proves that the data came that
  // way.
  const Output survey = Shell("env -u SPINDLEWATCH_MACHINE HWSCOPE_HELPER_SOCKET=" + socket + " " +
                              r + "/usr/lib/spindlewatch/hwscope-info");
  // The helper is stopped and reaped before the checks, so it never outlives the test.
  kill(helper, SIGTERM);
  waitpid(helper, nullptr, 0);
  EXPECT_EQ(survey.status, 0) << survey.text;
  EXPECT_NE(survey.text.find("HY7K2T0A83F1"), std::string::npos) << survey.text;
}

TEST(Packaging, DebianPackage) {
  if (access("/usr/bin/dpkg-deb", X_OK) != 0 || access("/usr/bin/dpkg-shlibdeps", X_OK) != 0)
    GTEST_SKIP() << "dpkg-dev is not installed";
  TempFolder out;
  const Output cpack =
      Shell("cd " + out.path() + " && cpack -G DEB --config " SW_BUILD_DIR "/CPackConfig.cmake");
  ASSERT_EQ(cpack.status, 0) << cpack.text;
  std::string deb;
  // If several .deb files exist, the last one iterated is used.
  for (const auto& e : fs::directory_iterator(out.path()))
    if (e.path().extension() == ".deb") deb = e.path().string();
  ASSERT_FALSE(deb.empty()) << cpack.text;

  const Output contents = Shell("dpkg-deb -c " + deb);
  for (const char* file :
       {"./usr/lib/spindlewatch/hwscope-helper", "./usr/lib/spindlewatch/spindlewatch",
        "./usr/lib/systemd/system/spindlewatch-helper.socket",
        "./usr/share/polkit-1/actions/org.spindlewatch.hwscope.policy",
        "./usr/share/man/man8/hwscope-helper.8"})
    EXPECT_NE(contents.text.find(file), std::string::npos) << file;
  const Output depends = Shell("dpkg-deb -f " + deb + " Depends");
  // Substring checks, so "libqt6" matches any dependency whose name starts with it.
  for (const char* package : {"polkitd", "systemd", "libc6", "libqt6"})
    EXPECT_NE(depends.text.find(package), std::string::npos) << package << " in " << depends.text;
  const Output postinst = Shell("dpkg-deb -I " + deb + " postinst");
  EXPECT_NE(postinst.text.find("systemctl enable --now spindlewatch-helper.socket"),
            std::string::npos)
      << postinst.text;
  EXPECT_EQ(contents.text.find("./etc/xdg/autostart"), std::string::npos) << contents.text;
  // A man page listed with a name ending in ".1" would mean it was installed uncompressed.
  EXPECT_EQ(contents.text.find(".1\n"), std::string::npos) << "uncompressed man page";

  // Every file under /etc is a conffile.
  const Output conffiles = Shell("dpkg-deb -I " + deb + " conffiles");
  // Visits each "./etc/" entry in the listing. The substring drops the leading '.', so
  // "./etc/spindlewatch/usb_bridges.conf" becomes "/etc/spindlewatch/usb_bridges.conf", and
  // directory entries ending in '/' are skipped.
  for (std::size_t at = contents.text.find("./etc/"); at != std::string::npos;
       at = contents.text.find("./etc/", at + 1)) {
    const std::string path = contents.text.substr(at + 1, contents.text.find('\n', at) - at - 1);
    if (path.back() != '/') {
      EXPECT_NE(conffiles.text.find(path), std::string::npos) << path;
    }
  }

  // Debian's own checks: no error or warning that the package does not
  // override with its reason.
  if (access("/usr/bin/lintian", X_OK) == 0) {
    const Output lintian = Shell("lintian --fail-on error,warning --no-tag-display-limit " + deb);
    EXPECT_EQ(lintian.status, 0) << lintian.text;
  }

  // Installed into a scratch root (scripts outside a chroot, told the root),
  // then purged: the conffile is registered and the helper's state is gone.
  const std::string root = out.path() + "/root";
  // An empty status file plus the info and updates folders are enough database for dpkg --root to
  // install into.
  fs::create_directories(root + "/var/lib/dpkg/info");
  fs::create_directories(root + "/var/lib/dpkg/updates");
  Shell("touch " + root + "/var/lib/dpkg/status");
  // --force-depends is needed because the scratch root has none of the dependencies installed.
  // --force-script-chrootless runs the maintainer scripts without a chroot.
  const std::string dpkg = "dpkg --root=" + root + " --force-depends --force-script-chrootless " +
                           "--log=/dev/null ";
  const Output installed = Shell(dpkg + "-i " + deb);
  ASSERT_EQ(installed.status, 0) << installed.text;
  const Output registered =
      Shell("dpkg-query --admindir=" + root + "/var/lib/dpkg -W -f='${Conffiles}' spindlewatch");
  EXPECT_NE(registered.text.find("/etc/spindlewatch/usb_bridges.conf"), std::string::npos)
      << registered.text;
  // A state file is placed where the helper keeps its data, so the purge must remove the whole
  // folder for the next check to pass.
  fs::create_directories(root + "/var/lib/spindlewatch");
  Shell("touch " + root + "/var/lib/spindlewatch/HY7K2T0A83F1.bin");
  const Output purged = Shell(dpkg + "-P spindlewatch");
  ASSERT_EQ(purged.status, 0) << purged.text;
  EXPECT_FALSE(fs::exists(root + "/var/lib/spindlewatch"));
  EXPECT_FALSE(fs::exists(root + "/usr/lib/spindlewatch/spindlewatch"));
}

}  // namespace
