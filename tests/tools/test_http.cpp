// The HTTP layer (engine/http) against a cpp-httplib server on 127.0.0.1.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/Runtime.h"
#include "engine/http/HttpRequest.h"
#include "engine/http/HttpStreamRequest.h"
#include "support/EngineFixture.h"

using namespace engine;

namespace {

// A component with nothing of its own. RoutineWaitsForTheRequest needs one to start its routine
// on.
struct Host : Component {};

// The letters step by 7, and i / 251 moves the sequence on by one more every 251 bytes, so a lost
// or shifted piece is likely to show in a comparison. Index 250 gives 1750 % 26 = 8, 'i'; index
// 251 gives (1757 + 1) % 26 = 16, 'q'. A byte depends on its index alone, so Pattern(500) is also
// the start of Pattern(1000).
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

// A test server: fixed bodies, a 404, a short body, a half body then a stall, and a form echo.
class TestServer {
 public:
  // The length that /half announces. It sends kHalfTotal / 2 = 5000 bytes, which is where the 0.5
  // progress in the tests comes from.
  static constexpr size_t kHalfTotal = 10000;

  TestServer() {
    // /half and /stall hold a worker while they wait, so the pool needs threads to spare.
    // FinishedFailedStalledAndAbortedWhileFramesRun sends 4 + 12 = 16 requests together, one
    // worker for each.
    svr_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // One request per connection: an idle kept-alive connection would hold Stop() for its time-out.
    svr_.set_keep_alive_max_count(1);
    // The body is exactly 11 bytes; the limit cases of 10 and 11 in BodyLargerThanTheLimitFails
    // depend on that.
    svr_.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello world", "text/plain"); });
    svr_.Get("/big", [](const httplib::Request&, httplib::Response& res) { res.set_content(Pattern(1 << 20), "application/octet-stream"); });
    svr_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such file", "text/plain");
    });
    svr_.Get("/short", [](const httplib::Request&, httplib::Response& res) {
      // Announces 1000 bytes. The call at offset 0 writes 500; the next, at offset 500, returns
      // false, which makes httplib give up the response. The client is left with status 200 and
      // half of the announced body.
      res.set_content_provider(1000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset >= 500) return false;
        std::string part = Pattern(500);
        return sink.write(part.data(), part.size());
      });
    });
    // Sends the first half, then nothing until Release (or the end of the test).
    svr_.Get("/half", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kHalfTotal, "application/octet-stream", [this](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset == 0) {
          std::string part = Pattern(kHalfTotal / 2);
          return sink.write(part.data(), part.size());
        }
        // The wait gives up the lock while it sleeps, so Release can take it. The 10 second bound
        // ends the wait even without a Release. The false that follows drops the response with
        // 5000 bytes missing, so a request to /half never ends in success.
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
        return false;
      });
    });
    // Headers, then nothing until Release.
    svr_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      // Announces 100 bytes and writes none, so a client sees a length but no data. It waits on
      // the same flag as /half, so one Release ends both.
      res.set_content_provider(100, "application/octet-stream", [this](size_t, size_t, httplib::DataSink&) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
        return false;
      });
    });
    // Echoes the title before the image, whatever order the parts came in, and leaves out a part
    // that is absent.
    svr_.Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
      std::string out;
      if (req.has_file("title")) out += "title=" + req.get_file_value("title").content + ";";
      if (req.has_file("image")) {
        auto f = req.get_file_value("image");
        out += "image=" + f.filename + "," + f.content_type + "," + std::to_string(f.content.size()) + "," + f.content;
      }
      res.set_content(out, "text/plain");
    });
    // The system picks a free port, so test programs can run side by side. port_ is set before the
    // listening thread starts and does not change afterwards.
    port_ = svr_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
    while (!svr_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The order matters. Release wakes handlers still waiting in /half or /stall, which could
  // otherwise hold up the shutdown for up to 10 seconds. stop then makes the listening call
  // return, and the join must come before thread_ is destroyed, since destroying a joinable
  // std::thread ends the program.
  ~TestServer() {
    Release();
    svr_.stop();
    thread_.join();
  }
  // The flag is set under the lock so that a handler between its check and its sleep cannot miss
  // the wake-up.
  void Release() {
    std::lock_guard<std::mutex> lock(m_);
    released_ = true;
    cv_.notify_all();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  httplib::Server svr_;
  std::thread thread_;
  int port_ = 0;
  // Guards released_, which handlers read on the server's workers while a test sets it on its own
  // thread.
  std::mutex m_;
  std::condition_variable cv_;
  // Goes from false to true once and is not reset, so after a Release later requests to /half and
  // /stall no longer wait.
  bool released_ = false;
};

// Runs frames (a short real pause each, so the network can move) until pred holds; bounded.
bool RunUntil(const std::function<bool()>& pred, int maxFrames = 5000) {
  // The predicate is checked before each frame, so one that already holds runs no frame at all.
  // With the default of 5000 frames and a pause of at least 1 ms each, the loop tries for at least
  // 5 seconds before it gives up.
  for (int i = 0; i < maxFrames; ++i) {
    if (pred()) return true;
    Runtime::Instance().Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One more look, so that what the last frame brought still counts.
  return pred();
}

// gtest builds a new fixture for each test, so each has its own server and port, and a Release in
// one cannot end a stall in another.
class HttpTest : public test_support::EngineTest {
 protected:
  TestServer server_;
};

TEST_F(HttpTest, GetDeliversBodyCodeAndFullProgress) {
  auto req = HttpRequest::Get(server_.Url("/hello"));
  req->Send();
  // Holds however fast the server answers, because no frame has run since Send.
  EXPECT_FALSE(req->isDone());
  ASSERT_TRUE(RunUntil([&] { return req->isDone(); }));
  EXPECT_EQ(req->error(), "");
  EXPECT_EQ(req->responseCode(), 200);
  EXPECT_EQ(req->text(), "hello world");
  EXPECT_EQ(req->downloadedBytes(), 11u);
  EXPECT_FLOAT_EQ(req->progress(), 1.0f);
  EXPECT_EQ(HttpRequest::RunningCount(), 0u);
}

TEST_F(HttpTest, ProgressRisesMonotonicallyOnALargeBody) {
  auto req = HttpRequest::Get(server_.Url("/big"));
  req->Send();
  float last = 0.0f;
  bool monotonic = true;
  // The predicate doubles as the sampler: it reads progress once before each frame and once more
  // when the request is done. Equal values pass; only a fall clears the flag.
  ASSERT_TRUE(RunUntil([&] {
    if (req->progress() < last) monotonic = false;
    last = req->progress();
    return req->isDone();
  }));
  EXPECT_TRUE(monotonic);
  EXPECT_EQ(req->error(), "");
  EXPECT_EQ(req->data().size(), size_t{1} << 20);
  EXPECT_EQ(req->text(), Pattern(1 << 20));
  EXPECT_EQ(req->contentLength(), 1 << 20);
}

TEST_F(HttpTest, PartialBodyShowsBytesAndProgressBeforeDone) {
  auto req = HttpRequest::Get(server_.Url("/half"));
  req->Send();
  // An exact match works here because the server holds back after 5000 bytes, so the count cannot
  // run past the target between two frames.
  ASSERT_TRUE(RunUntil([&] { return req->downloadedBytes() == TestServer::kHalfTotal / 2; }));
  EXPECT_FALSE(req->isDone());
  EXPECT_NEAR(req->progress(), 0.5f, 1e-3);
  EXPECT_EQ(req->contentLength(), static_cast<int64_t>(TestServer::kHalfTotal));
  server_.Release();
  ASSERT_TRUE(RunUntil([&] { return req->isDone(); }));
  EXPECT_NE(req->error(), "");  // the body ended short
}

// One failing path and what the request must report. /short expects code 200 because the status
// arrived before the body broke off.
struct FailureCase {
  const char* path;
  long code;
  const char* error;  // exact text, or nullptr: any non-empty text
};

TEST_F(HttpTest, FailuresAreDoneWithAnErrorText) {
  const FailureCase cases[] = {
      {"/missing", 404, "HTTP error 404"},
      {"/short", 200, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto req = HttpRequest::Get(server_.Url(c.path));
    req->Send();
    ASSERT_TRUE(RunUntil([&] { return req->isDone(); }));
    EXPECT_EQ(req->responseCode(), c.code);
    if (c.error) {
      EXPECT_EQ(req->error(), c.error);
    } else {
      EXPECT_NE(req->error(), "");
    }
  }
  // The body of an error status is kept.
  auto req = HttpRequest::Get(server_.Url("/missing"));
  req->Send();
  ASSERT_TRUE(RunUntil([&] { return req->isDone(); }));
  EXPECT_EQ(req->text(), "no such file");
}

// The limit is inclusive and 0 means none: the 11 byte body passes with 11, fails with 10 and
// passes with 0. A failed request keeps no part of the body.
TEST_F(HttpTest, BodyLargerThanTheLimitFails) {
  const std::pair<uint64_t, bool> cases[] = {{11, true}, {10, false}, {0, true}};
  for (auto [limit, ok] : cases) {
    SCOPED_TRACE(limit);
    auto req = HttpRequest::Get(server_.Url("/hello"));
    req->SetMaxBodyBytes(limit);
    req->Send();
    ASSERT_TRUE(RunUntil([&] { return req->isDone(); }));
    EXPECT_EQ(req->error(), ok ? "" : "Body too large");
    EXPECT_EQ(req->data().size(), ok ? 11u : 0u);
  }
}

TEST_F(HttpTest, RefusedConnectionIsAnError) {
  // Bind and close a port so nothing listens there.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // Zeroed, so sin_port is 0 and bind picks a free port; getsockname then reads back which one it
  // was.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  int port = ntohs(addr.sin_port);
  ::close(fd);
  auto req = HttpRequest::Get("http://127.0.0.1:" + std::to_string(port) + "/x");
  req->Send();
  ASSERT_TRUE(RunUntil([&] { return req->isDone(); }));
  EXPECT_NE(req->error(), "");
  // No response line ever arrived, so the code stays 0.
  EXPECT_EQ(req->responseCode(), 0);
}

TEST_F(HttpTest, AbortAndDisposeEndARunningRequest) {
  auto req = HttpRequest::Get(server_.Url("/half"));
  int completions = 0;
  req->OnCompleted([&](AsyncOperation&) { ++completions; });
  req->Send();
  // Waits for the first bytes so that the abort hits a transfer in progress, which /half then
  // keeps open.
  ASSERT_TRUE(RunUntil([&] { return req->downloadedBytes() > 0; }));
  // Abort takes effect inside the call. No frame runs before the checks below, so the done state,
  // the error, the completion callback and the running count must all have been settled by it.
  req->Abort();
  EXPECT_TRUE(req->isDone());
  EXPECT_EQ(req->error(), HttpRequest::kAborted);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(HttpRequest::RunningCount(), 0u);
  req->Dispose();
  EXPECT_TRUE(req->data().empty());
  req->Abort();  // harmless when done
  EXPECT_EQ(completions, 1);
}

// The inner scope drops the test's only handle while the transfer runs. The running count must
// fall from 1 to 0 without a frame, and the frames afterwards must cope with the request being
// gone.
TEST_F(HttpTest, DroppingARunningRequestDetachesIt) {
  {
    auto req = HttpRequest::Get(server_.Url("/half"));
    req->Send();
    EXPECT_EQ(HttpRequest::RunningCount(), 1u);
  }
  EXPECT_EQ(HttpRequest::RunningCount(), 0u);
  Runtime::Instance().RunFrames(3);
}

TEST_F(HttpTest, MultipartFormPostSendsFieldsAndFiles) {
  // The first byte lies outside ASCII, so the echo also shows that file content is passed through
  // as raw bytes.
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G'};
  auto req = HttpRequest::PostForm(server_.Url("/upload"),
                                   {HttpFormSection::Field("title", "holiday"),
                                    HttpFormSection::File("image", png, "pic.png", "image/png")});
  req->Send();
  ASSERT_TRUE(RunUntil([&] { return req->isDone(); }));
  EXPECT_EQ(req->error(), "");
  EXPECT_EQ(req->text(), "title=holiday;image=pic.png,image/png,4,\x89PNG");
  EXPECT_FLOAT_EQ(req->uploadProgress(), 1.0f);
}

TEST_F(HttpTest, RoutineWaitsForTheRequest) {
  auto* host = SceneObject::Create("host")->AddComponent<Host>();
  std::string got;
  auto req = HttpRequest::Get(server_.Url("/hello"));
  // The lambda captures nothing and takes what it needs as parameters. Parameters are copied into
  // the coroutine frame, while captures would live in the closure, a temporary that is gone before
  // the routine resumes. got is passed by pointer, so it must outlive the routine.
  host->StartRoutine([](std::shared_ptr<HttpRequest> r, std::string* out) -> Routine {
    r->Send();
    co_await WaitAsync(r);
    *out = r->text();
  }(req, &got));
  // Waits for got and not for the request, since the routine writes it only after it has been
  // resumed.
  ASSERT_TRUE(RunUntil([&] { return !got.empty(); }));
  EXPECT_EQ(got, "hello world");
}

// ---- the transfer threads ------------------------------------------------------------------

// A request shows what its transfer did only when a frame looks: between frames, however long
// the transfer thread has worked, it stays as the last frame left it.
TEST_F(HttpTest, ARequestChangesOnlyAtTheStartOfAFrame) {
  auto req = HttpRequest::Get(server_.Url("/big"));
  req->Send();
  // Gives the transfer thread time to receive data while no frame runs. The request must still
  // look untouched.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(req->isDone());
  EXPECT_EQ(req->downloadedBytes(), 0u);
  EXPECT_EQ(req->progress(), 0.0f);
  bool changedBetweenFrames = false;
  ASSERT_TRUE(RunUntil([&] {
    const bool done = req->isDone();
    const uint64_t bytes = req->downloadedBytes();
    // No frame runs during this pause, so a difference between the two readings can only come from
    // the transfer thread writing straight into the visible state.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (req->isDone() != done || req->downloadedBytes() != bytes) changedBetweenFrames = true;
    return done;
  }));
  EXPECT_FALSE(changedBetweenFrames);
  EXPECT_EQ(req->error(), "");
  EXPECT_EQ(req->text(), Pattern(1 << 20));
}

// Requests that finish, fail, stall and are aborted, side by side while frames run.
TEST_F(HttpTest, FinishedFailedStalledAndAbortedWhileFramesRun) {
  auto big = HttpRequest::Get(server_.Url("/big"));
  auto missing = HttpRequest::Get(server_.Url("/missing"));
  auto stalled = HttpRequest::Get(server_.Url("/stall"));
  auto half = HttpRequest::Get(server_.Url("/half"));
  std::vector<std::shared_ptr<HttpRequest>> hellos;
  for (int i = 0; i < 12; ++i) hellos.push_back(HttpRequest::Get(server_.Url("/hello")));
  for (auto* r : {&big, &missing, &stalled, &half}) (*r)->Send();
  for (auto& h : hellos) h->Send();
  // The stalled request is left out, as it would not finish. half needs only its first bytes, so
  // that the abort below meets a running transfer.
  ASSERT_TRUE(RunUntil([&] {
    bool all = big->isDone() && missing->isDone() && half->downloadedBytes() > 0;
    for (auto& h : hellos) all = all && h->isDone();
    return all;
  }));
  half->Abort();
  EXPECT_TRUE(half->isDone());
  EXPECT_EQ(half->error(), HttpRequest::kAborted);
  EXPECT_EQ(big->error(), "");
  EXPECT_EQ(big->data().size(), size_t{1} << 20);
  EXPECT_EQ(missing->error(), "HTTP error 404");
  for (auto& h : hellos) {
    EXPECT_EQ(h->error(), "");
    EXPECT_EQ(h->text(), "hello world");
  }
  // The stalled one keeps running, with nothing received, as long as frames run.
  for (int i = 0; i < 30; ++i) {
    Runtime::Instance().Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(stalled->isDone());
  EXPECT_EQ(stalled->downloadedBytes(), 0u);
  // Just the stalled request is left: the others finished, failed or were aborted.
  EXPECT_EQ(HttpRequest::RunningCount(), 1u);
  // Disposing of a running request also aborts it, and it leaves the running count at once.
  stalled->Dispose();
  EXPECT_EQ(stalled->error(), HttpRequest::kAborted);
  EXPECT_EQ(HttpRequest::RunningCount(), 0u);
  Runtime::Instance().RunFrames(3);
  EXPECT_EQ(half->error(), HttpRequest::kAborted);  // an aborted request stays as it was left
}

// A body sink receives the body on the transfer thread, its end is run once before the request
// is seen done, and the request keeps no body of its own.
TEST_F(HttpTest, BodySinkReceivesTheBodyOnTheTransferThread) {
  // Write and End run on the transfer thread while the test reads the results on its own, so m
  // guards the fields they change. onMain is sticky: one call on the main thread is enough to set
  // it for good.
  struct Sink : HttpBodySink {
    std::mutex m;
    std::string got;
    bool onMain = false;
    int ends = 0;
    bool complete = false;
    std::string endError;
    // Taken when the sink is built, which happens on the test's thread.
    std::thread::id main = std::this_thread::get_id();
    bool Write(const uint8_t* data, size_t n) override {
      std::lock_guard<std::mutex> lock(m);
      got.append(reinterpret_cast<const char*>(data), n);
      onMain = onMain || std::this_thread::get_id() == main;
      return true;
    }
    // c tells whether the whole body arrived. The returned text becomes the request's error, so in
    // the "disk full" case a complete transfer still fails; an empty text adds no error.
    std::string End(bool c) override {
      std::lock_guard<std::mutex> lock(m);
      ++ends;
      complete = c;
      onMain = onMain || std::this_thread::get_id() == main;
      return endError;
    }
  };
  struct Case {
    const char* path;
    std::string endError;
    std::string body;   // what the sink receives
    bool complete;
    const char* error;  // exact text, or nullptr: any non-empty text
  };
  const Case cases[] = {
      {"/big", "", Pattern(1 << 20), true, ""},
      {"/missing", "", "", false, "HTTP error 404"},  // an error page stays out of the sink
      {"/short", "", Pattern(500), false, nullptr},
      {"/hello", "disk full", "hello world", true, "disk full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto sink = std::make_shared<Sink>();
    sink->endError = c.endError;
    auto req = HttpRequest::Get(server_.Url(c.path));
    req->SetBodySink(sink);
    req->Send();
    ASSERT_TRUE(RunUntil([&] { return req->isDone(); }));
    std::lock_guard<std::mutex> lock(sink->m);
    // End runs once even for /missing, where Write is never called, so a sink can rely on it for
    // closing up.
    EXPECT_EQ(sink->ends, 1);
    EXPECT_FALSE(sink->onMain);
    EXPECT_EQ(sink->complete, c.complete);
    EXPECT_EQ(sink->got, c.body);
    if (c.error) {
      EXPECT_EQ(req->error(), c.error);
    } else {
      EXPECT_NE(req->error(), "");
    }
    EXPECT_TRUE(req->data().empty());
    // This counts what came over the network, not what the sink was given: the 12 bytes of the
    // /missing page are counted although the sink stays empty.
    EXPECT_EQ(req->downloadedBytes(), c.path == std::string("/missing") ? 12u : c.body.size());
  }
}

// ---- blocking stream requests ---------------------------------------------------------------

TEST_F(HttpTest, StreamDeliversChunksAndContentLength) {
  HttpStreamRequest req(server_.Url("/big"));
  req.SetChunkSize(4096);
  std::string got;
  size_t largest = 0;
  // A marker for "no chunk yet". The length is read during the first chunk, which shows that a
  // receiver already knows it by then.
  int64_t lengthSeen = -2;
  bool ok = req.Perform([&](const uint8_t* p, size_t n) {
    if (lengthSeen == -2) lengthSeen = req.contentLength();
    largest = std::max(largest, n);
    got.append(reinterpret_cast<const char*>(p), n);
    return true;
  });
  EXPECT_TRUE(ok) << req.error();
  EXPECT_EQ(req.error(), "");
  EXPECT_EQ(lengthSeen, 1 << 20);
  // The chunk size is an upper bound, so 1 MiB takes at least 1048576 / 4096 = 256 calls.
  EXPECT_LE(largest, 4096u);
  EXPECT_EQ(got, Pattern(1 << 20));
  EXPECT_EQ(req.receivedBytes(), got.size());
  EXPECT_EQ(req.responseCode(), 200);
}

// An error status hands over no chunk, but a body that breaks off has already delivered some. A
// receiver may therefore treat its data as whole only once Perform has returned true.
TEST_F(HttpTest, StreamFailuresDeliverNothingUsable) {
  struct Case {
    const char* path;
    bool anyChunk;
  } cases[] = {{"/missing", false}, {"/short", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    HttpStreamRequest req(server_.Url(c.path));
    size_t chunks = 0;
    EXPECT_FALSE(req.Perform([&](const uint8_t*, size_t) {
      ++chunks;
      return true;
    }));
    EXPECT_NE(req.error(), "");
    EXPECT_FALSE(req.aborted());
    EXPECT_EQ(chunks > 0, c.anyChunk);
  }
}

TEST_F(HttpTest, StreamReceiverCanStop) {
  HttpStreamRequest req(server_.Url("/big"));
  EXPECT_FALSE(req.Perform([](const uint8_t*, size_t) { return false; }));
  EXPECT_EQ(req.error(), "Receiver stopped");
}

TEST_F(HttpTest, StreamAbortFromAnotherThreadEndsAStalledTransfer) {
  HttpStreamRequest req(server_.Url("/half"));
  // Set on the thread that runs Perform and polled by the aborter, hence atomic. It holds the
  // abort back until the transfer is under way.
  std::atomic<bool> gotData{false};
  std::thread aborter([&] {
    while (!gotData.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    req.Abort();
  });
  // Perform blocks this thread, so the abort has to come from another one. Returning true asks for
  // more data, and /half then stalls.
  bool ok = req.Perform([&](const uint8_t*, size_t) {
    gotData = true;
    return true;
  });
  aborter.join();
  EXPECT_FALSE(ok);
  EXPECT_TRUE(req.aborted());
  EXPECT_EQ(req.error(), HttpStreamRequest::kAborted);
}

TEST_F(HttpTest, StreamStalledServerHitsTheLowSpeedLimit) {
  // Starts from the current defaults, so just the two low-speed fields change. They are set before
  // the request is created.
  HttpDefaults d = HttpDefaults::Get();
  d.lowSpeedLimitBytes = 1;
  d.lowSpeedTimeSeconds = 1;
  HttpDefaults::Set(d);
  HttpStreamRequest req(server_.Url("/stall"));
  EXPECT_FALSE(req.Perform([](const uint8_t*, size_t) { return true; }));
  EXPECT_NE(req.error(), "");
  EXPECT_FALSE(req.aborted());
  EXPECT_EQ(req.receivedBytes(), 0u);
}

TEST_F(HttpTest, CertificateHandlerIsNotAskedForPlainHttp) {
  struct Counting : CertificateHandler {
    int calls = 0;
    // Refuses whatever it is shown, so being consulted would show in the count.
    bool ValidateCertificate(const std::vector<uint8_t>&) override {
      ++calls;
      return false;
    }
  };
  auto handler = std::make_shared<Counting>();
  SetDefaultCertificateHandler(handler);
  auto req = HttpRequest::Get(server_.Url("/hello"));
  req->Send();
  ASSERT_TRUE(RunUntil([&] { return req->isDone(); }));
  // Taken back before the checks, so that a failing check does not leave the handler in place.
  SetDefaultCertificateHandler(nullptr);
  EXPECT_EQ(req->error(), "");
  EXPECT_EQ(handler->calls, 0);
}

// Needs no server, hence no fixture. The cases strip the scheme, user info, port, path and
// fragment, take the brackets off an IPv6 address, and accept a URL without a scheme.
TEST(HttpHost, HostOfUrlForTheCertificateHook) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://cdn.example.com/a/b?p=1", "cdn.example.com"},
      {"https://user:pw@cdn.example.com:8443/x", "cdn.example.com"},
      {"https://[::1]:443/x", "::1"},
      {"https://127.0.0.1#frag", "127.0.0.1"},
      {"cdn.example.com/x", "cdn.example.com"},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(engine::http::HostOf(url), host) << url;
}

}  // namespace
