// The HTTP client against the loopback server: parameters on the URL and in the form body, replies kept in the
// output file only when whole and successful, the states of failures, abandonment, TLS and redirects.
#include "core/services/simple_http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "core/runtime/log.h"
#include "tests/core/services/http_fixture.h"
#include "tests/platform/loopback_server.h"

namespace QB50Test {
namespace {

using QB50::TSimpleHttp;

// Sends real requests from a TSimpleHttp client to a LoopbackServer inside the test process and
// checks what each side saw. A test usually starts a server with a handler that makes the reply,
// calls Init, AddParam and Send on the client, and waits in Finish for the end state. It then
// compares the requests the server recorded, the files in the fixture's folder and the lines added
// to the log. Most failure tests also check that no output or temporary file is left behind.
class SimpleHttp : public HttpFixture {};

// By default the whole body goes out at once: SIZE_MAX puts the cut beyond any body. With a body
// of 5000 bytes and cutAfter 2000 the connection ends early, which the client must take for a
// failure although the status is 200.
LoopbackReply Reply(int status, std::string body, int delayMs = 0, size_t cutAfter = SIZE_MAX) {
  LoopbackReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.delayMs = delayMs;
  reply.cutAfter = cutAfter;
  return reply;
}

// GET runs first, so requests[0] is the GET and requests[1] the POST. Both carry the same encoded
// text: the space becomes %20, and the & inside "1&2" becomes %26, so it cannot be read as the
// start of another parameter.
TEST_F(SimpleHttp, ParametersGoOnTheUrlForGetAndIntoTheFormBodyForPost) {
  LoopbackServer server;
  for (const bool post : {false, true}) {
    TSimpleHttp http;
    // The failed state is also the state before the first Send, so it alone does not tell that a
    // request was made.
    EXPECT_EQ(http.GetStatus(), QB50::kHttpFailed) << "nothing sent yet";
    http.Init((server.BaseUrl() + "/servlet/q").c_str(), post, "");
    http.AddParam("a", "x y");
    http.AddParam("b", "1&2");
    http.Send(1);
    EXPECT_EQ(Finish(http), QB50::kHttpDone);
  }
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/servlet/q?a=x%20y&b=1%262");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].target, "/servlet/q");
  EXPECT_EQ(requests[1].body, "a=x%20y&b=1%262");
  EXPECT_EQ(requests[1].headers.at("content-type"), "application/x-www-form-urlencoded");
  for (const auto& request : requests) {
    EXPECT_EQ(request.headers.at("user-agent"), "znlib");
    EXPECT_EQ(request.headers.at("cache-control"), "no-cache");
  }
}

TEST_F(SimpleHttp, ReplyInPiecesIsStoredWholeAndAnEmptyOneMakesAnEmptyFile) {
  std::string big(100000, '\0');
  // The alphabet does not divide the piece size: 25000 leaves 14 over 26, so the second piece
  // starts at 'o'. A lost or swapped piece therefore changes the text and not only its length.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
  // "/big" arrives as four pieces of 25000 bytes, and other targets get the default reply with an
  // empty body. The handler holds a reference to big, which must be declared before the server to
  // outlive it.
  LoopbackServer server(false, [&](const LoopbackRequest& request) {
    LoopbackReply reply;
    if (request.target == "/big") {
      reply.body = big;
      reply.pieceSize = 25000;
      reply.pieceDelayMs = 30;
    }
    return reply;
  });
  TSimpleHttp http;
  http.Init((server.BaseUrl() + "/big").c_str(), false, "user:reply.bin");
  http.Send(1);
  EXPECT_EQ(Finish(http), QB50::kHttpDone);
  EXPECT_EQ(Read("reply.bin"), big);

  // The same client is used again after its first request has finished; Init gives it the new URL
  // and output file.
  http.Init((server.BaseUrl() + "/empty").c_str(), false, "user:empty.xml");
  http.Send(1);
  EXPECT_EQ(Finish(http), QB50::kHttpDone);
  EXPECT_TRUE(Exists("empty.xml"));
  EXPECT_EQ(Read("empty.xml"), "");
  EXPECT_EQ(FolderEntries(), 2u) << "no temporary file stays";
}

TEST_F(SimpleHttp, OutputFileThatCannotBeWrittenGivesState3) {
  LoopbackServer server(false, [](const LoopbackRequest&) {
    LoopbackReply reply;
    reply.body = "<settings/>";
    return reply;
  });
  // The reply itself succeeds here, so only the storing can fail: once for a folder that does not
  // exist, once for a path without the "user:" prefix.
  for (const char* output : {"user:no/such/folder/out.xml", "assets/out.xml"}) {
    TSimpleHttp http;
    http.Init((server.BaseUrl() + "/x").c_str(), false, output);
    http.Send(1);
    EXPECT_EQ(Finish(http), QB50::kHttpOutputFailed) << output;
  }
}

// Every failed request leaves the old file as it was and one log line: the URL without its query (which may
// carry the player's identifier), the reply's HTTP status or the connection's failure, and why.
TEST_F(SimpleHttp, FailedRepliesGiveState2KeepTheOldFileAndLogOneLineEach) {
  QB50::LogInit(Path("log").c_str());
  // Status and body are good in this reply; the 200000 characters of header alone must make it
  // fail.
  LoopbackReply hugeHeader = Reply(200, "<ok/>");
  hugeHeader.headers.push_back("X-Padding: " + std::string(200000, 'h'));
  LoopbackReply loop = Reply(302, "");
  // The target is the very path that was asked for, so each followed redirect gets the same 302
  // until the client's limit of five ends it.
  loop.headers.push_back("Location: /x");
  // One byte every 100 ms makes about ten seconds for 100 bytes. Data keeps coming all the while,
  // so the case only fails in time if the limit covers the whole transfer and not just the silence
  // between bytes.
  LoopbackReply trickle = Reply(200, std::string(100, 'x'));
  trickle.pieceSize = 1;
  trickle.pieceDelayMs = 100;
  struct Case {
    const char* name;
    LoopbackReply reply;
    const char* line;  // what the line holds after the URL
    // Zero does not mean unlimited: the reply delayed by 4000 ms is expected to time out with 0 as
    // well as with 300.
    uint32_t timeLimitMs = 0;
    bool noServer = false;
  } cases[] = {
      {"server error", Reply(500, "<broken/>"), "HTTP status 500: the reply is no success"},
      {"not found", Reply(404, ""), "HTTP status 404: the reply is no success"},
      {"no reply in time", Reply(200, "<late/>", 4000), "Operation timed out"},
      {"no reply within the client's limit", Reply(200, "<late/>", 4000), "Operation timed out", 300},
      {"trickling past the limit", trickle, "HTTP status 200: Operation timed out"},
      {"cut mid-body", Reply(200, std::string(5000, 'x'), 0, 2000), "HTTP status 200: transfer closed"},
      {"longer than the limit", Reply(200, std::string((1 << 20) + 1, 'x')),
       "HTTP status 200: the reply is longer than 1048576 bytes"},
      {"huge header", hugeHeader, "HTTP status 200: "},
      {"redirect loop", loop, "HTTP status 302: more than 5 redirects"},
      {"nobody listening", Reply(200, ""), "Failed to connect", 0, true},
  };
  for (const Case& c : cases) {
    LoopbackServer server(false, [&](const LoopbackRequest&) { return c.reply; });
    const std::string url = server.BaseUrl() + "/x";
    std::optional<LoopbackServer> gone;
    // A second server is started only to obtain a port number. The port must be read before the
    // reset below closes that server, after which nothing listens there.
    if (c.noServer) gone.emplace();
    const std::string target = c.noServer ? "http://127.0.0.1:" + std::to_string(gone->Port()) + "/x" : url;
    gone.reset();
    Write("postsettings.xml", "old");
    // The log grows over all cases, so its earlier length is kept and only the text after it is
    // judged for this case.
    const std::string logBefore = Read("log/logfile.txt");
    TSimpleHttp http;
    http.Init(target.c_str(), false, "user:postsettings.xml");
    http.AddParam("guid", "QBSECRETIDENTITY");
    http.SetTimeLimit(c.timeLimitMs);
    http.Send(1);
    EXPECT_EQ(Finish(http), QB50::kHttpFailed) << c.name;
    EXPECT_EQ(Read("postsettings.xml"), "old") << c.name;
    // The two entries are the log folder and postsettings.xml.
    EXPECT_EQ(FolderEntries(), 2u) << c.name << ": no temporary file stays";
    const std::string added = Read("log/logfile.txt").substr(logBefore.size());
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << c.name << ": " << added;
    // The colon must follow the path directly, which shows that the "?guid=" part was left off the
    // logged URL.
    EXPECT_NE(added.find(target + ": "), std::string::npos) << c.name << ": " << added;
    EXPECT_NE(added.find(c.line), std::string::npos) << c.name << ": " << added;
    EXPECT_EQ(added.find("SECRET"), std::string::npos) << c.name << ": " << added;
  }
  QB50::LogInit("");
}

TEST_F(SimpleHttp, UrlsThatAreNotPlainHttpAreRefusedWithoutARequest) {
  QB50::LogInit(Path("log").c_str());
  LoopbackServer server;
  const std::string base = server.BaseUrl();
  // The two later URLs are wrapped in std::string because all elements of the braced list must
  // have one type for the loop to accept it.
  for (const std::string& url : {base + "/a b", base + "/a\nb", base + "/a\tb", std::string("ftp://127.0.0.1:") +
                                    std::to_string(server.Port()) + "/x", std::string("file:///etc/hostname")}) {
    TSimpleHttp http;
    http.Init(url.c_str(), false, "user:out.txt");
    http.Send(1);
    EXPECT_EQ(Finish(http), QB50::kHttpFailed) << url;
  }
  // The first three URLs name the running server, so a request let through by mistake would show
  // up here.
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_FALSE(Exists("out.txt"));
  // One line each, a control character in the URL masked so that it cannot start a line of its own.
  const std::string log = Read("log/logfile.txt");
  // Five URLs give five line ends; an unmasked newline from the second URL would make a sixth.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5) << log;
  EXPECT_NE(log.find(base + "/a?b: not a plain http or https URL"), std::string::npos) << log;
  QB50::LogInit("");
}

TEST_F(SimpleHttp, DestroyingTheClientMidRequestStopsTheWorkerQuickly) {
  LoopbackServer server(false, [](const LoopbackRequest&) {
    LoopbackReply reply;
    reply.body = std::string(20000, 'x');
    // Twenty pieces 200 ms apart keep the transfer going for about four seconds, long enough to
    // destroy the client in the middle.
    reply.pieceSize = 1000;
    reply.pieceDelayMs = 200;
    return reply;
  });
  {
    TSimpleHttp http;
    http.Init((server.BaseUrl() + "/slow").c_str(), false, "user:slow.txt");
    http.Send(1);
    // Without this wait the client could be destroyed before its request reached the server, and
    // the test would not cover a running transfer.
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(http.GetStatus(), QB50::kHttpRunning);
  }
  const auto start = std::chrono::steady_clock::now();
  // The worker may outlive the client object, so the count of running transfers is polled. The
  // five-second bound turns a stuck worker into a failed check instead of an endless loop.
  while (Platform::HttpTransfersRunning() > 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Platform::HttpTransfersRunning(), 0);
  // Well within the reply's remaining four seconds; the client's own promise is a tenth of a second, given
  // slack here for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_FALSE(Exists("slow.txt"));
  EXPECT_EQ(FolderEntries(), 0u);
}

TEST_F(SimpleHttp, TlsServerIsTrustedOnlyThroughItsAuthorityAndItsFailureIsLoggedWithoutTheQuery) {
  QB50::LogInit(folder_.Path().c_str());
  LoopbackServer server(true, [](const LoopbackRequest&) {
    LoopbackReply reply;
    reply.body = "secure";
    return reply;
  });
  TSimpleHttp http;
  http.Init((server.BaseUrl() + "/s").c_str(), false, "user:tls.txt");
  http.AddParam("secret", "42");
  http.Send(1);
  EXPECT_EQ(Finish(http), QB50::kHttpFailed);
  // The handshake fails before any HTTP is sent, so the server has no request to record.
  EXPECT_TRUE(server.Requests().empty());
  const std::string log = Read("logfile.txt");
  EXPECT_NE(log.find("Error creating connection (HTTPS) "), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;

  Platform::SetHttpCaFile(server.CaFile());
  // Send is repeated without a new Init: URL, parameter and output file are still those set above,
  // and the authority file set after the client's creation already counts.
  http.Send(1);
  EXPECT_EQ(Finish(http), QB50::kHttpDone);
  EXPECT_EQ(Read("tls.txt"), "secure");
  QB50::LogInit("");
}

TEST_F(SimpleHttp, RedirectsGoOnToHttpsButNeverBackToHttp) {
  LoopbackServer plain;
  LoopbackServer secure(true);
  Platform::SetHttpCaFile(secure.CaFile());
  // Handlers are set after both servers run, because each one needs the other's address. The
  // target is passed on, so "/post" on the plain server leads to "/post" on the secure one.
  plain.SetHandler([&](const LoopbackRequest& request) {
    LoopbackReply reply;
    reply.status = 307;
    reply.headers.push_back("Location: " + secure.BaseUrl() + request.target);
    return reply;
  });
  secure.SetHandler([&](const LoopbackRequest& request) {
    LoopbackReply reply;
    // Only this path points back to plain http; other targets get the default reply, which lets
    // the redirected POST finish.
    if (request.target == "/back") {
      reply.status = 302;
      reply.headers.push_back("Location: " + plain.BaseUrl() + "/plain");
    }
    return reply;
  });
  TSimpleHttp http;
  http.Init((plain.BaseUrl() + "/post").c_str(), true, "");
  http.AddParam("k", "v");
  http.Send(1);
  EXPECT_EQ(Finish(http), QB50::kHttpDone);
  ASSERT_EQ(secure.Requests().size(), 1u);
  EXPECT_EQ(secure.Requests()[0].method, "POST") << "a 307 repeats the POST";
  EXPECT_EQ(secure.Requests()[0].body, "k=v");

  http.Init((secure.BaseUrl() + "/back").c_str(), false, "");
  http.Send(1);
  EXPECT_EQ(Finish(http), QB50::kHttpFailed);
  // The one request is the POST from the first half; a followed redirect would have made it two.
  EXPECT_EQ(plain.Requests().size(), 1u) << "the way back to http was not taken";
}

}  // namespace
}  // namespace QB50Test
