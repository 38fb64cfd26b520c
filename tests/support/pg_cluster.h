// SPDX-License-Identifier: MIT
// A throw-away PostgreSQL cluster for tests: its own folder and loopback port, run as the
// postgres user when the tests run as root (PostgreSQL refuses root). Needs KELVORA_PG_BIN_DIR.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kelvora::testing {

// A free loopback TCP port at the moment of asking.
inline unsigned short FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  unsigned short port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

class PgCluster {
 public:
  static bool Available() { return std::filesystem::exists(std::filesystem::path(KELVORA_PG_BIN_DIR) / "initdb"); }

  // Null (with the reason) when the cluster cannot be made.
  static std::unique_ptr<PgCluster> Start(std::string* error) {
    namespace fs = std::filesystem;
    auto c = std::unique_ptr<PgCluster>(new PgCluster());
    std::string pattern = (fs::temp_directory_path() / "kelvora-pg-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      *error = "cannot make a temporary folder";
      return nullptr;
    }
    c->dir_ = pattern;
    const bool root = geteuid() == 0;
    if (root && chown(c->dir_.c_str(), PostgresUid(), static_cast<gid_t>(-1)) != 0) {
      *error = "cannot hand " + c->dir_.string() + " to the postgres user";
      return nullptr;
    }
    if (!MakeData(c->dir_, error)) return nullptr;
    // A port free when asked can be taken by a parallel test before the server binds it: a
    // failed start tries another.
    for (int attempt = 0; attempt < 4; ++attempt) {
      c->port_ = FreeLoopbackPort();
      if (c->Resume()) return c;
    }
    *error = "pg_ctl start failed in " + c->dir_.string() + ": " + LogTail(c->dir_ / "log");
    return nullptr;
  }

  ~PgCluster() {
    Halt();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // An outage: the server stops at once, dropping every connection.
  void Halt() {
    if (!started_) return;
    const std::string cmd = As() + std::string(KELVORA_PG_BIN_DIR) + "/pg_ctl -D " + (dir_ / "data").string() +
                            " -m immediate -w stop > /dev/null 2>&1";
    [[maybe_unused]] int rc = std::system(cmd.c_str());
    started_ = false;
  }

  // Starts the server again on the same folder and port.
  bool Resume() {
    if (started_) return true;
    const std::string cmd = As() + std::string(KELVORA_PG_BIN_DIR) + "/pg_ctl -D " + (dir_ / "data").string() +
                            " -o \"-p " + std::to_string(port_) + " -k " + dir_.string() +
                            " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=300\" -l " +
                            (dir_ / "log").string() + " -w start > /dev/null 2>&1";
    started_ = std::system(cmd.c_str()) == 0;
    return started_;
  }

  std::string url() const { return "postgres://kelvora@127.0.0.1:" + std::to_string(port_) + "/postgres"; }

 private:
  PgCluster() = default;
  static std::string As() { return geteuid() == 0 ? "runuser -u postgres -- " : ""; }

  // The last lines of the server's log, for a start that failed.
  static std::string LogTail(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::string line, tail;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    for (std::size_t i = lines.size() > 5 ? lines.size() - 5 : 0; i < lines.size(); ++i) tail += lines[i] + "\n";
    return tail.empty() ? "no log" : tail;
  }

  // Makes <dir>/data, a new cluster's files. initdb is most of a cluster's start-up cost, so a
  // build's tests share one cluster made by it (under a lock, by whichever test comes first) and
  // each copies it; the copies are independent clusters.
  static bool MakeData(const std::filesystem::path& dir, std::string* error) {
    const std::string data = (dir / "data").string();
#ifdef KELVORA_TEST_BINARY_DIR
    namespace fs = std::filesystem;
    const fs::path root(KELVORA_TEST_BINARY_DIR);
    const fs::path shared = root / "pg-template";
    const int lock = ::open((root / "pg-template.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
      if (lock >= 0) ::close(lock);
      *error = "cannot lock " + (root / "pg-template.lock").string();
      return false;
    }
    bool made = fs::exists(shared / "data" / "PG_VERSION");
    if (!made) {
      std::error_code ec;
      fs::remove_all(shared, ec);
      const fs::path building = root / "pg-template.new";
      fs::remove_all(building, ec);
      fs::create_directories(building, ec);
      made = !ec && Initdb(building, error);
      if (made) fs::rename(building, shared, ec);
      made = made && !ec;
      if (!made && error->empty()) *error = "cannot make the shared cluster in " + shared.string();
    }
    ::close(lock);  // releases the lock
    if (!made) return false;
    const std::string copy = "cp -a " + (shared / "data").string() + " " + data;
    if (std::system(copy.c_str()) != 0) {
      *error = "cannot copy the shared cluster: " + copy;
      return false;
    }
    return true;
#else
    return Initdb(dir, error);
#endif
  }

  // initdb into <dir>/data, as the postgres user when running as root.
  static bool Initdb(const std::filesystem::path& dir, std::string* error) {
    if (geteuid() == 0 && chown(dir.c_str(), PostgresUid(), static_cast<gid_t>(-1)) != 0) {
      *error = "cannot hand " + dir.string() + " to the postgres user";
      return false;
    }
    const std::string cmd = As() + std::string(KELVORA_PG_BIN_DIR) + "/initdb -N -D " + (dir / "data").string() +
                            " -A trust -U kelvora > " + (dir / "initdb.log").string() + " 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      *error = "initdb failed: " + cmd;
      return false;
    }
    return true;
  }
  static uid_t PostgresUid() {
    std::ifstream passwd("/etc/passwd");
    std::string line;
    while (std::getline(passwd, line)) {
      if (line.rfind("postgres:", 0) == 0) {
        auto a = line.find(':', 9);
        return static_cast<uid_t>(std::stoul(line.substr(a + 1)));
      }
    }
    return 0;
  }
  std::filesystem::path dir_;
  unsigned short port_ = 0;
  bool started_ = false;
};

}  // namespace kelvora::testing
