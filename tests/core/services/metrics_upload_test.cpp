// The exit's remote settings and metrics upload against the loopback server: the settings request and the
// six-field post, the "until" rule, the upload's cut and what it leaves in "metrics.txt", the identifier's
// fallback, and the sites and queries that make no request.
#include "core/services/metrics_upload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <mutex>

#include "core/runtime/log.h"
#include "tests/core/services/http_fixture.h"
#include "tests/platform/loopback_server.h"

namespace QB50Test {
namespace {

using QB50::SetSetting;

std::string Settings(const std::string& until) {
  return "<?xml version=\"1.0\"?>\n<settings><disablepostmetrics until=\"" + until + "\"/></settings>\n";
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

int DateNumber(int daysFromToday) {
  std::time_t when = std::time(nullptr) + std::time_t(daysFromToday) * 86400;
  std::tm t{};
  localtime_r(&when, &t);
  return (t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday;
}

// The value of a form field in a body.
std::string Field(const std::string& body, const std::string& name) {
  const std::string key = name + "=";
  size_t at = body.rfind("&" + key);
  at = body.compare(0, key.size(), key) == 0 ? 0 : (at == std::string::npos ? at : at + 1);
  if (at == std::string::npos) return "<absent>";
  const size_t end = body.find('&', at);
  return FormDecode(body.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size()));
}

class MetricsUpload : public HttpFixture {
 protected:
  void SetUp() override {
    HttpFixture::SetUp();
    server_.SetHandler([this](const LoopbackRequest& request) {
      LoopbackReply reply = Slow();
      if (reply.delayMs || reply.pieceSize) return reply;
      if (request.target.rfind("/servlet/postSettings", 0) == 0) reply.body = document_;
      if (request.target == "/servlet/exitStats") reply.status = postStatus_;
      return reply;
    });
    SetSetting("postmetrics", "1");
    SetSetting("site", ("127.0.0.1:" + std::to_string(server_.Port())).c_str());
  }

  // What the application's destructor does at exit.
  void Exit() {
    if (QB50::IsPostMetricsEnabled(true)) QB50::PostExitStats();
  }
  std::vector<std::string> Posts() const {
    std::vector<std::string> bodies;
    for (const auto& r : server_.Requests())
      if (r.method == "POST") bodies.push_back(r.body);
    return bodies;
  }

  std::string document_ = "<settings/>";
  int postStatus_ = 200;
  // With a delay or pieces: every request is answered this way. The server's thread may still be answering a
  // request the exit gave up on when the test sets the next way.
  LoopbackReply Slow() {
    std::lock_guard<std::mutex> lock(slowMutex_);
    return slow_;
  }
  void SetSlow(const LoopbackReply& reply) {
    std::lock_guard<std::mutex> lock(slowMutex_);
    slow_ = reply;
  }

  std::mutex slowMutex_;
  LoopbackReply slow_;
  LoopbackServer server_;  // last: its thread stops before what it reads goes
};

TEST_F(MetricsUpload, ExitFetchesTheSettingsThenPostsTheSixFieldsAndTheSentLinesLeaveTheFile) {
  SetSetting("gamename", "My Game&Co");
  SetSetting("zngamehandle", "quay");
  SetSetting("version", "1.2");
  SetSetting("portalname", "site a");
  SetSetting("computerid", "QBSDQDWHQFFJWKDK");
  const std::string metrics = "SessionData,15.12.2026,05:00:00,12,\"1.2\",3\r\nProgress-15,15.12.2026,05:15:00,900\r\n";
  Write("metrics.txt", metrics);
  Exit();
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/servlet/postSettings?game=My%20Game%26Co");
  EXPECT_EQ(Read("postsettings.xml"), "<settings/>");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].target, "/servlet/exitStats");
  const std::string& body = requests[1].body;
  EXPECT_EQ(body.substr(0, body.find("&game_data=")),
            "game=quay&game_version=1.2&game_variant=windows&portalname=site%20a&guid=QBSDQDWHQFFJWKDK");
  EXPECT_EQ(Field(body, "game_data"), metrics);
  EXPECT_EQ(Read("metrics.txt"), "");
}

TEST_F(MetricsUpload, UntilDecidesWhetherThePostGoesAndTheNextStartUpWantsTheHandler) {
  const struct {
    std::string document;
    bool posted;
  } cases[] = {
      {Settings("-1"), false},
      {Settings(std::to_string(DateNumber(1))), false},
      {Settings(std::to_string(DateNumber(0))), true},
      {Settings(std::to_string(DateNumber(-1))), true},
      {Settings("0"), true},
      {"<settings><disablepostmetrics until=\"-1\"></settings>", true},
      {"not a document", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    Write("metrics.txt", "SessionData,1\r\n");
    Write("postsettings.xml", "<settings/>");
    document_ = c.document;
    const size_t before = server_.Requests().size();
    Exit();
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), before + (c.posted ? 2 : 1));
    EXPECT_EQ(requests[before].method, "GET");
    EXPECT_EQ(Read("postsettings.xml"), c.document);
    EXPECT_EQ(QB50::IsPostMetricsEnabled(false), c.posted);
  }
  // Switched off for good: the next exits ask no more.
  document_ = Settings("-1");
  Exit();
  const size_t before = server_.Requests().size();
  Exit();
  EXPECT_EQ(server_.Requests().size(), before);
}

TEST_F(MetricsUpload, UntilComparesWithTodaysDate) {
  const struct {
    std::string document;
    int today;
    bool disabled;
  } cases[] = {
      {Settings("20261216"), 20261215, true},
      {Settings("20261216"), 20261216, false},
      {Settings("-5"), 20261215, true},
      {Settings("0"), 20261215, false},
      {Settings("99999999999999"), 20261215, true},
      {Settings("abc"), 20261215, false},
      {"<s><disablepostmetrics/></s>", 20261215, false},
      {"<s><other until=\"-1\"/></s>", 20261215, false},
      {"<s><x><disablepostmetrics until=\"-1\"/></x></s>", 20261215, false},
      {"", 20261215, false},
      {std::string(100000, '<') + "s>", 20261215, false},
      // Cut off inside a character or an entity: the parser gets the text padded.
      {"<?xml version=\"1.0\"?>\n<settings><disablepostmetrics until=\"-1\"/>\xF0", 20261215, false},
      {"<?xml version=\"1.0\"?>\n<settings><disablepostmetrics until=\"-1\"/>&#x", 20261215, false},
      {"<s><disablepostmetrics until=\"-1\"/>" + Repeat("<a>", 5000), 20261215, false},
  };
  QB50::LogInit(Path("log").c_str());
  for (const auto& c : cases)
    EXPECT_EQ(QB50::IsPostingDisabledBy(c.document, c.today), c.disabled) << c.document.substr(0, 80);
  // The document is read by the engine's own XML reader, whose depth limit names it.
  EXPECT_NE(Read("log/logfile.txt").find("XML document user:postsettings.xml is nested deeper than"),
            std::string::npos);
  QB50::LogInit("");
}

TEST_F(MetricsUpload, OnlyWholeLinesWithinTheLimitGoAndTheRestGoesNextTime) {
  // 700 lines of 100 bytes: 655 of them fit.
  std::string metrics;
  for (int i = 0; i < 700; ++i) {
    std::string line = "Line" + std::to_string(i) + ",";
    line.resize(98, 'x');
    metrics += line + "\r\n";
  }
  Write("metrics.txt", metrics);
  Exit();
  Exit();
  Exit();
  const auto posts = Posts();
  ASSERT_EQ(posts.size(), 2u) << "the third exit has nothing left to send";
  EXPECT_EQ(Field(posts[0], "game_data"), metrics.substr(0, 65500));
  EXPECT_EQ(Field(posts[1], "game_data"), metrics.substr(65500));
  EXPECT_EQ(Read("metrics.txt"), "");
}

TEST_F(MetricsUpload, UploadLengthCutsAtLinesAndCutsAnOverlongLine) {
  const std::string limit(QB50::kMetricsUploadLimit, 'x');
  const struct {
    std::string text;
    size_t length;
  } cases[] = {
      {"", 0},
      {"a,1\r\nb,2\r\n", 10},
      {"a,1\r\nb,2", 5},
      {"no line end", 0},
      {limit.substr(1) + "\n" + "more\n", QB50::kMetricsUploadLimit},
      {limit + "\n", QB50::kMetricsUploadLimit},
      {limit + "x", QB50::kMetricsUploadLimit},
      {"a\n" + limit, 2},
      {limit, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QB50::MetricsUploadLength(c.text), c.length) << c.text.substr(0, 20) << " of " << c.text.size();
}

TEST_F(MetricsUpload, FailedPostKeepsTheWholeFile) {
  postStatus_ = 500;
  Write("metrics.txt", "SessionData,1\r\n");
  Exit();
  EXPECT_EQ(Posts().size(), 1u);
  EXPECT_EQ(Read("metrics.txt"), "SessionData,1\r\n");
}

TEST_F(MetricsUpload, GuidIsThePostingIdElseTheComputerId) {
  SetSetting("computerid", "QBSDQDWHQFFJWKDK");
  const struct {
    const char* postmetricsid;  // null: absent
    const char* guid;
  } cases[] = {{nullptr, "QBSDQDWHQFFJWKDK"}, {"", ""}, {"chosen", "chosen"}};
  for (const auto& c : cases) {
    if (c.postmetricsid) SetSetting("postmetricsid", c.postmetricsid);
    Write("metrics.txt", "SessionData,1\r\n");
    Exit();
    ASSERT_FALSE(Posts().empty());
    EXPECT_EQ(Field(Posts().back(), "guid"), c.guid);
  }
}

TEST_F(MetricsUpload, SitesThatAreNotHostAndPortMakeNoRequest) {
  const std::string here = "127.0.0.1:" + std::to_string(server_.Port());
  Write("metrics.txt", "SessionData,1\r\n");
  for (const std::string& site : {std::string(), here + "/x", here + "?x", "@" + here, here + "#", std::string("127.0.0.1 :1"),
                                  std::string("127.0.0.1:0"), std::string("127.0.0.1:65536")}) {
    SetSetting("site", site.c_str());
    Exit();
  }
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(Read("metrics.txt"), "SessionData,1\r\n");
}

TEST_F(MetricsUpload, SettingsQueryIsThePlainSettingElseTheGamesOwn) {
  SetSetting("gamename", "G");
  const struct {
    const char* param;
    const char* target;
  } cases[] = {
      {"?game=x&lang=en", "/servlet/postSettings?game=x&lang=en"},
      {"", "/servlet/postSettings?game=G"},
      {"game=x", "/servlet/postSettings?game=G"},
      {"?a b", "/servlet/postSettings?game=G"},
      {"?a\r\nHost: x", "/servlet/postSettings?game=G"},
  };
  for (const auto& c : cases) {
    SetSetting("postsettingsparam", c.param);
    QB50::IsPostMetricsEnabled(true);
    ASSERT_FALSE(server_.Requests().empty());
    EXPECT_EQ(server_.Requests().back().target, c.target);
  }
}

// A server that keeps the exit waiting, without a word or a byte at a time, has each request for its limit: the
// exit goes on, each request leaves a line, the old settings stay and nothing of the metrics file is lost.
TEST_F(MetricsUpload, ServerThatHangsOrTricklesHoldsTheExitOnlyForItsLimits) {
  // The library's own limits (half a minute) and the exit's short ones: the exit's decide.
  Platform::SetHttpLimits(Platform::HttpLimits());
  QB50::SetExitUploadLimits({1500, 1500});
  QB50::LogInit(Path("log").c_str());
  LoopbackReply hang;
  hang.delayMs = 60000;
  LoopbackReply trickle;
  trickle.body = std::string(1000, 'x');
  trickle.pieceSize = 1;
  trickle.pieceDelayMs = 100;
  for (const LoopbackReply& reply : {hang, trickle}) {
    SetSlow(reply);
    Write("metrics.txt", "SessionData,1\r\n");
    Write("postsettings.xml", "<settings/>");
    const std::string logBefore = Read("log/logfile.txt");
    const auto start = std::chrono::steady_clock::now();
    Exit();
    // Far below the half minute a request would have otherwise (generous for a loaded machine).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(Read("metrics.txt"), "SessionData,1\r\n");
    EXPECT_EQ(Read("postsettings.xml"), "<settings/>");
    const std::string log = Read("log/logfile.txt").substr(logBefore.size());
    EXPECT_NE(log.find("/servlet/postSettings: "), std::string::npos) << log;
    EXPECT_NE(log.find("/servlet/exitStats: "), std::string::npos) << log;
  }
  QB50::SetExitUploadLimits({});
  QB50::LogInit("");
}

TEST_F(MetricsUpload, PostingOffMakesNoRequest) {
  SetSetting("postmetrics", "0");
  Write("metrics.txt", "SessionData,1\r\n");
  Exit();
  EXPECT_FALSE(QB50::IsPostMetricsEnabled(false));
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
}  // namespace QB50Test
