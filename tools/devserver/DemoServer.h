// The demo behaviour of the development servers: one content HTTP server, one login server
// and one game server on 127.0.0.1 (ephemeral ports), speaking the demo game's protocol.
//
// - Content: app.json (the application configuration, naming the login server and the two
//   content base URLs), app_info.json, app_Notice.json, and the folder `serverRoot` (built by
//   the demo content build: cdn/android/UpdateFile.kpak and the newer package under
//   cdn/android/<version>/). "/cdn2/" reaches the same files as "/cdn/".
// - Login (RC5 under the login first key both ways): a login request (1, 1) with a protobuf
//   `demo.LoginRequest` is answered with (1, 2) `demo.LoginAnswer`: the gateway address, the
//   XOR key and the first sequence number of the game connection.
// - Game (XOR under that key both ways, sequence numbers from that offset): the server sends its
//   time and a time request when the client connects, answers pings, and answers the
//   enter-game request (4, 1) with the enter-map message (4, 2) `demo.EnterMap`; once the client
//   says it has loaded the map (4, 3) it sends one `demo.Spawn` (4, 4) per object of kSpawns.
//
// Message payloads follow the demo's proto files (demo/proto); they are written and read here
// with a small wire codec, so the server needs no descriptors.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/devserver/ContentServer.h"
#include "tools/devserver/DevServer.h"

namespace devserver {

// Protobuf wire format, just what the demo messages need (varints and length-delimited fields).
namespace demo_pb {
using Bytes = std::vector<uint8_t>;
void PutVarint(Bytes& out, uint64_t v);
void PutUint(Bytes& out, int field, uint64_t v);
void PutString(Bytes& out, int field, const std::string& s);
// Field number -> value of the last occurrence; nullopt for malformed bytes.
struct Fields {
  std::map<int, uint64_t> ints;
  std::map<int, std::string> strings;
};
std::optional<Fields> Parse(const uint8_t* data, size_t n);
}  // namespace demo_pb

// The payload of a client body (after its 9- or 17-byte header), and its message type.
struct ClientMessage {
  uint8_t cmd = 0, param = 0, msgType = 0;
  std::vector<uint8_t> payload;
};
std::optional<ClientMessage> SplitClientBody(const ClientBody& body);

// One world object the game server puts on the map (the fields of `demo.Spawn`).
struct DemoSpawn {
  int type = 0;
  int id = 0;
  std::string name;
  int graphics = 0;
  int x = 0, z = 0;
  bool main = false;
  int ai = 0;
  bool label = false;
};

class DemoServer {
 public:
  static const std::vector<DemoSpawn> kSpawns;
  static constexpr uint32_t kMsgOffset = 1000;
  static constexpr const char* kMapScene = "map001";
  static constexpr int kMapId = 1;

  DemoServer();
  ~DemoServer();
  DemoServer(const DemoServer&) = delete;
  DemoServer& operator=(const DemoServer&) = delete;

  // Starts the three servers; `serverRoot` is the demo-server folder of the build, whose
  // config/ holds the configuration templates. false (with `error`) when a server cannot start.
  bool Start(const std::string& serverRoot, std::string* error);
  void Stop();

  int ContentPort() const { return content_ ? content_->port() : 0; }
  uint16_t LoginPort() const { return dev_.LoginPort(); }
  uint16_t GamePort() const { return dev_.GamePort(); }
  std::string ContentUrl() const { return content_ ? content_->BaseUrl() : std::string(); }

  // Paces the content files under /cdn/ at about that many bytes per second (0: unlimited), so a
  // real-time run shows the download's progress.
  void SetDownloadRate(size_t bytesPerSecond);

  // Copies the installed data folder to `runData` (replaced) and writes its BaseConfig.kpak
  // naming this content server. false (with `error`) on a copy or write failure.
  bool WriteRunData(const std::string& installedData, const std::string& runData, std::string* error) const;

  // What happened, in order ("login demo", "gateway", "enter map", "map ready", "spawn 300 11",
  // "ping"), for logs and tests.
  std::vector<std::string> Events() const;
  size_t PingCount() const { return pings_.load(); }
  // Protocol violations found in the client's frames so far, "login: ..." / "game: ...".
  std::vector<std::string> Violations() const;
  // Requests the content server answered (path and status), in order.
  std::vector<ContentRequestRecord> ContentRequests() const;
  // Called (on a server thread) for every event as it happens.
  void OnEvent(std::function<void(const std::string&)> sink);

  DevServer& dev() { return dev_; }
  ContentServer* content() { return content_.get(); }

 private:
  void Watch(Role role);
  void Attach(const std::shared_ptr<DevSession>& session);
  void Pump(DevSession& session);
  void Handle(DevSession& session, const ClientBody& body);
  void Event(const std::string& text);
  std::string Fill(const std::string& text) const;

  DevServer dev_;
  std::unique_ptr<ContentServer> content_;
  std::string serverRoot_;
  uint32_t xorKey_ = 0;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> watchers_;
  std::atomic<size_t> pings_{0};

  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::function<void(const std::string&)> sink_;
  std::map<const DevSession*, size_t> handled_;  // bodies handled per session
  std::vector<std::shared_ptr<DevSession>> sessions_;
};

}  // namespace devserver
