/*
 * Plays the server side of a small game by combining a DevServer, which holds the login and game
 * connections, with a content HTTP server. Start brings up the sockets before the content, since
 * the served configuration names their ports, and then starts one watcher thread per role. A
 * watcher passes each new session to Attach; its bodies then go through Pump to Handle, which
 * decodes the protobuf payload and answers by command pair. Events, sessions and handled counts
 * are shared with the io thread under mutex_.
 */
#include "tools/devserver/DemoServer.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "core/Helper.h"

namespace devserver {

namespace fs = std::filesystem;

// ---- protobuf wire format ----------------------------------------------------------------------

namespace demo_pb {

// Writes seven bits at a time, low group first, with the top bit set on all but the last byte: 300
// becomes AC 02. Zero still takes one byte.
void PutVarint(Bytes& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(uint8_t(v | 0x80));
    v >>= 7;
  }
  out.push_back(uint8_t(v));
}

// The low three bits of the key are the wire type, 0 for a varint, so field 5 gets key 0x28. Zero
// values are written too.
void PutUint(Bytes& out, int field, uint64_t v) {
  PutVarint(out, uint64_t(field) << 3);
  PutVarint(out, v);
}

void PutString(Bytes& out, int field, const std::string& s) {
  PutVarint(out, (uint64_t(field) << 3) | 2);
  PutVarint(out, s.size());
  out.insert(out.end(), s.begin(), s.end());
}

namespace {
// Reads at most ten bytes (shifts 0 to 63) and fails when the data ends first or the tenth byte
// still has its top bit set. pos moves even on failure, so callers give up then.
bool GetVarint(const uint8_t* data, size_t n, size_t& pos, uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (pos >= n) return false;
    const uint8_t b = data[pos++];
    v |= uint64_t(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}
}  // namespace

// Empty input is a valid message with no fields. Fixed-width fields are checked for length and
// skipped; group and unknown wire types, or a field number that comes out as zero or less, make
// the whole message fail.
std::optional<Fields> Parse(const uint8_t* data, size_t n) {
  Fields f;
  size_t pos = 0;
  while (pos < n) {
    uint64_t key = 0;
    if (!GetVarint(data, n, pos, key)) return std::nullopt;
    const int field = int(key >> 3);
    const unsigned wire = unsigned(key & 7);
    if (field <= 0) return std::nullopt;
    if (wire == 0) {
      uint64_t v = 0;
      if (!GetVarint(data, n, pos, v)) return std::nullopt;
      f.ints[field] = v;
    } else if (wire == 2) {
      uint64_t len = 0;
      if (!GetVarint(data, n, pos, len) || len > n - pos) return std::nullopt;
      f.strings[field] = std::string(reinterpret_cast<const char*>(data + pos), size_t(len));
      pos += size_t(len);
    } else if (wire == 5) {
      if (n - pos < 4) return std::nullopt;
      pos += 4;
    } else if (wire == 1) {
      if (n - pos < 8) return std::nullopt;
      pos += 8;
    } else {
      return std::nullopt;
    }
  }
  return f;
}

}  // namespace demo_pb

// The header is 9 bytes, or 17 when the body carries CRC fields, and in both forms ends with the
// message type and a 16-bit length, low byte first. That puts the type at index 6 or 14. Bytes
// after the announced payload are ignored.
std::optional<ClientMessage> SplitClientBody(const ClientBody& body) {
  const size_t head = body.crc == CrcState::None ? 9 : 17;
  const std::vector<uint8_t>& b = body.body;
  if (b.size() < head) return std::nullopt;
  ClientMessage m;
  m.cmd = b[0];
  m.param = b[1];
  m.msgType = b[head - 3];
  const size_t len = size_t(b[head - 2]) | (size_t(b[head - 1]) << 8);
  if (len > b.size() - head) return std::nullopt;
  m.payload.assign(b.begin() + long(head), b.begin() + long(head + len));
  return m;
}

// ---- the servers -------------------------------------------------------------------------------

// What the map holds when the client has loaded it: the local player at the enter-map point,
// two wolves that hunt by themselves and the village elder.
const std::vector<DemoSpawn> DemoServer::kSpawns = {
    {100, 1, "Hero of demo", 0, 10, 12, true, 0, false},
    {300, 11, "Grey Wolf", 5001, 16, 20, false, 1, false},
    {300, 12, "Grey Wolf", 5001, 6, 22, false, 1, false},
    {300, 50, "Elder Maren", 0, 12, 16, false, 0, true},
};

namespace {

std::optional<std::string> ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
  return text;
}

uint64_t NowMs() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count());
}

}  // namespace

DemoServer::DemoServer() = default;

DemoServer::~DemoServer() { Stop(); }

std::string DemoServer::Fill(const std::string& text) const {
  std::string t = ReplaceAll(text, "@CONTENT_PORT@", std::to_string(ContentPort()));
  return ReplaceAll(std::move(t), "@LOGIN_PORT@", std::to_string(LoginPort()));
}

bool DemoServer::Start(const std::string& serverRoot, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    Stop();
    return false;
  };
  serverRoot_ = serverRoot;
  const fs::path config = fs::path(serverRoot) / "config";
  std::optional<std::string> app = ReadText(config / "AppConfig.json");
  if (!app) return fail("no " + (config / "AppConfig.json").string() + " (build the demo content first)");

  // A fresh XOR key per run; the gateway hands it to the client with the login answer.
  std::random_device rd;
  // The shift and the set low bit keep the key odd and so never zero, which would leave XOR
  // traffic unchanged: 0x80000001 becomes 3.
  xorKey_ = (uint32_t(rd()) << 1) | 1u;

  SessionConfig game;
  game.recv = CipherSpec::Xor(xorKey_);
  game.send = CipherSpec::Xor(xorKey_);
  game.msgOffset = kMsgOffset;
  dev_.SetConfig(Role::Game, game);
  if (!dev_.Start()) return fail("cannot listen on 127.0.0.1 for the login and game servers");

  content_ = std::make_unique<ContentServer>(serverRoot);
  if (!content_->Start()) return fail("cannot start the content server on 127.0.0.1");
  content_->AddAlias("/cdn2/", "/cdn/");
  const std::string appJson = Fill(*app);
  content_->SetFile("/app.json", appJson);
  content_->SetFile("/app2.json", appJson);
  for (const char* sibling : {"app_info.json", "app_Notice.json"}) {
    if (auto text = ReadText(config / sibling)) content_->SetFile(std::string("/") + sibling, *text);
  }

  stopping_ = false;
  watchers_.emplace_back([this] { Watch(Role::Login); });
  watchers_.emplace_back([this] { Watch(Role::Game); });
  return true;
}

// The order matters: the watchers use dev_, and the io thread that dev_.Stop() joins still runs
// Pump, which needs handled_. The counts are keyed by session address, so they go together with
// the sessions. Not to be called from an event sink, which runs on the threads joined here.
void DemoServer::Stop() {
  stopping_ = true;
  for (std::thread& t : watchers_)
    if (t.joinable()) t.join();
  watchers_.clear();
  dev_.Stop();
  if (content_) content_->Stop();
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_.clear();
  handled_.clear();
}

void DemoServer::SetDownloadRate(size_t bytesPerSecond) {
  if (!content_) return;
  content_->ClearFaults();
  if (bytesPerSecond == 0) return;
  ContentFault pace;
  pace.throttleBytesPerSecond = bytesPerSecond;
  content_->SetFault("*", pace);
}

// Deletes whatever is in runData, so give it a folder of its own. Call it after Start, as the
// template is filled with the live ports.
bool DemoServer::WriteRunData(const std::string& installedData, const std::string& runData,
                              std::string* error) const {
  std::error_code ec;
  fs::remove_all(runData, ec);
  fs::create_directories(runData, ec);
  if (!ec) fs::copy(installedData, runData, fs::copy_options::recursive, ec);
  if (ec) {
    if (error) *error = "cannot copy " + installedData + " to " + runData + ": " + ec.message();
    return false;
  }
  std::optional<std::string> base = ReadText(fs::path(serverRoot_) / "config" / "BaseConfig.json");
  if (!base) {
    if (error) *error = "no BaseConfig.json in " + serverRoot_ + "/config";
    return false;
  }
  const std::string filled = Fill(*base);
  const VelHelper::Bytes cipher = VelHelper::Helper::EncryptDES(VelHelper::Bytes(filled.begin(), filled.end()));
  const fs::path target = fs::path(runData) / "BaseConfig.kpak";
  const fs::path temp = fs::path(runData) / "BaseConfig.kpak.tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(cipher.data()), std::streamsize(cipher.size()));
    if (!out.flush()) {
      if (error) *error = "cannot write " + temp.string();
      return false;
    }
  }
  // Renaming a complete file over the copied one means a reader does not find a half-written
  // configuration under the final name.
  fs::rename(temp, target, ec);
  if (ec) {
    if (error) *error = "cannot write " + target.string() + ": " + ec.message();
    return false;
  }
  return true;
}

std::vector<std::string> DemoServer::Events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::vector<std::string> DemoServer::Violations() const {
  std::vector<std::shared_ptr<DevSession>> sessions;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions = sessions_;
  }
  std::vector<std::string> out;
  for (const auto& s : sessions)
    for (const std::string& v : s->Violations()) out.push_back((s->role() == Role::Login ? "login: " : "game: ") + v);
  return out;
}

std::vector<ContentRequestRecord> DemoServer::ContentRequests() const {
  return content_ ? content_->Requests() : std::vector<ContentRequestRecord>{};
}

void DemoServer::OnEvent(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = std::move(sink);
}

void DemoServer::Event(const std::string& text) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(text);
    sink = sink_;
  }
  // Called without the lock so the sink may call Events() itself. Calls can overlap, since the
  // watcher threads and the io thread all raise events.
  if (sink) sink(text);
}

// Sessions are taken by index, so each is attached once. The 50 ms wait bounds how long an idle
// watcher takes to notice stopping_.
void DemoServer::Watch(Role role) {
  for (size_t index = 0; !stopping_;) {
    std::shared_ptr<DevSession> s = dev_.WaitForSession(role, index, std::chrono::milliseconds(50));
    if (!s) continue;
    ++index;
    Attach(s);
  }
}

void DemoServer::Attach(const std::shared_ptr<DevSession>& session) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.push_back(session);
  }
  if (session->role() == Role::Game) {
    Event("gateway");
    session->SendTime(NowMs());
    session->SendTimeRequest();
  }
  session->OnBody([this](DevSession& s, const ClientBody&) { Pump(s); });
  // Waits for the posted handler to be installed. Otherwise a body could arrive after the Pump
  // below but before the handler, and stay unhandled until the next one.
  session->Sync();
  Pump(*session);  // bodies that arrived before the handler was in place
}

void DemoServer::Pump(DevSession& session) {
  // Handler (io thread) and Attach (watcher thread) both pump; the count keeps each body once.
  static std::mutex pumpMutex;
  // Has to be taken before Bodies() is read: with an older snapshot of 2 bodies, a thread could
  // set a count of 3 back to 2 and the third body would be handled twice. It also keeps the
  // answers in body order.
  std::lock_guard<std::mutex> pump(pumpMutex);
  const std::vector<ClientBody> bodies = session.Bodies();
  size_t done = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done = handled_[&session];
    handled_[&session] = bodies.size();
  }
  // Runs without mutex_, since Event locks it again. With a count of 1 and 3 bodies, indexes 1 and
  // 2 are handled.
  for (size_t i = done; i < bodies.size(); ++i) Handle(session, bodies[i]);
}

void DemoServer::Handle(DevSession& session, const ClientBody& body) {
  if (body.cmd() == 2 && body.param() == 4) {
    ++pings_;
    Event("ping");
    return;
  }
  std::optional<ClientMessage> m = SplitClientBody(body);
  if (!m) return;
  std::optional<demo_pb::Fields> f = demo_pb::Parse(m->payload.data(), m->payload.size());
  if (!f) return;
  // The message type of the request is echoed in each answer. An empty account gets 1 in field 1
  // and an empty name, yet still the address, port and key.
  if (session.role() == Role::Login && m->cmd == 1 && m->param == 1) {
    const std::string account = f->strings.count(1) ? f->strings[1] : "";
    Event("login " + account);
    demo_pb::Bytes answer;
    demo_pb::PutUint(answer, 1, account.empty() ? 1 : 0);
    demo_pb::PutString(answer, 2, account.empty() ? "" : "Hero of " + account);
    demo_pb::PutString(answer, 3, "127.0.0.1");
    demo_pb::PutUint(answer, 4, GamePort());
    demo_pb::PutUint(answer, 5, xorKey_);
    demo_pb::PutUint(answer, 6, kMsgOffset);
    session.SendMessage(1, 2, m->msgType, answer);
  } else if (session.role() == Role::Game && m->cmd == 4 && m->param == 1) {
    Event("enter map");
    demo_pb::Bytes enter;
    demo_pb::PutUint(enter, 1, kMapId);
    demo_pb::PutString(enter, 2, kMapScene);
    demo_pb::PutUint(enter, 3, 10);
    demo_pb::PutUint(enter, 4, 12);
    session.SendMessage(4, 2, m->msgType, enter);
  } else if (session.role() == Role::Game && m->cmd == 4 && m->param == 3) {
    Event("map ready");
    // Nothing records that the objects were sent, so a repeated request sends them all again.
    for (const DemoSpawn& spawn : kSpawns) {
      demo_pb::Bytes out;
      demo_pb::PutUint(out, 1, spawn.type);
      demo_pb::PutUint(out, 2, spawn.id);
      demo_pb::PutString(out, 3, spawn.name);
      demo_pb::PutUint(out, 4, spawn.graphics);
      demo_pb::PutUint(out, 5, spawn.x);
      demo_pb::PutUint(out, 6, spawn.z);
      demo_pb::PutUint(out, 7, spawn.main ? 1 : 0);
      demo_pb::PutUint(out, 8, spawn.ai);
      demo_pb::PutUint(out, 9, spawn.label ? 1 : 0);
      session.SendMessage(4, 4, m->msgType, out);
      Event("spawn " + std::to_string(spawn.type) + " " + std::to_string(spawn.id));
    }
  }
}

}  // namespace devserver
