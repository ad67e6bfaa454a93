/*
 * Helpers shared by the core tests: a one-time load of the localization texts, a temporary folder,
 * Python test servers run as child processes, test certificates trusted through OpenSSL's
 * environment variables, and whole-file read and write. ScriptedServer forks python3 with pipes on
 * the child's stdin and stdout. It takes the port from the first output line, and its destructor
 * closes the child's stdin and reaps the child. CertificateFolder makes one folder of certificates
 * for the whole process, which TrustTestCa and Cert share.
 */
#include "test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "common/spindlewatch_localization.h"

namespace apptest {

void LoadStrings() {
  static bool loaded = false;
  if (loaded) return;
  std::wstring path = L"" SW_RESOURCES_DIR "/localization.txt";
  int rc = sw::CreateLocalization(path.c_str());
  // ASSERT_EQ returns from this function on failure, so loaded stays false and the next call tries
  // again; the check treats -1 as a successful load.
  ASSERT_EQ(rc, -1) << "localization.txt did not load";
  loaded = true;
}

TempDir::TempDir() {
  // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/appcore-test-XXXXXX";
  char* made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

ScriptedServer::ScriptedServer(const std::string& name, const std::string& mode,
                               const std::string& outfile, const std::vector<std::string>& extra) {
  std::string script = SW_TEST_DIR "/" + name;
  std::vector<std::string> args = {"python3", script, mode, outfile};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  // argv points into the strings of args, which stay alive until execv.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int in[2];
  int out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    // In the child, the pipe ends become stdin and stdout, and the parent's ends are closed.
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    execv("/usr/bin/python3", argv.data());
    // _exit skips the test process's exit handlers, which the forked copy must not run.
    _exit(127);
  }
  // Closing the child's ends lets read see end-of-file once the child exits.
  close(in[0]);
  close(out[1]);
  stdinFd_ = in[1];
  // Read the "PORT n" line (generous limit for a loaded machine).
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char c;
  while (std::chrono::steady_clock::now() < deadline) {
    // Reading byte by byte takes nothing past the newline; "PORT 40123" sets port_ to 40123.
    ssize_t n = read(out[0], &c, 1);
    if (n <= 0) break;
    if (c == '\n') break;
    line += c;
  }
  close(out[0]);
  if (std::sscanf(line.c_str(), "PORT %d", &port_) != 1)
    throw std::runtime_error(name + " did not start: " + line);
}

ScriptedServer::~ScriptedServer() {
  // Closing stdin gives the script end-of-file; the child is then polled for up to 100 × 50 ms = 5
  // s before SIGKILL.
  if (stdinFd_ >= 0) close(stdinFd_);
  if (pid_ <= 0) return;
  for (int i = 0; i < 100; ++i) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

namespace {
const TempDir& CertificateFolder() {
  static TempDir folder;  // removed when the process ends
  // The lambda runs once per process; if it throws, C++ runs it again on the next call.
  static const bool made = [] {
    std::string command =
        "/usr/bin/python3 " SW_TEST_DIR "/smtp_servers.py certs " + folder.path();
    if (std::system(command.c_str()) != 0) throw std::runtime_error("no test certificates");
    std::filesystem::create_directory(folder.File("empty"));
    return true;
  }();
  (void)made;
  return folder;
}
}  // namespace

TrustTestCa::TrustTestCa() {
  // OpenSSL's default verification reads these variables, and the empty folder leaves the CA file
  // as the only trust source.
  setenv("SSL_CERT_FILE", CertificateFolder().File("ca.pem").c_str(), 1);
  setenv("SSL_CERT_DIR", CertificateFolder().File("empty").c_str(), 1);
}

TrustTestCa::~TrustTestCa() {
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
}

std::vector<std::string> TrustTestCa::Cert(const std::string& name) {
  // The call creates the certificates on first use, even when no TrustTestCa exists.
  return {"--cert", CertificateFolder().File(name)};
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  // A file that cannot be opened gives an empty string.
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  // The trunc flag replaces any earlier content.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace apptest
