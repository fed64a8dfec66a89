// The session report (--report FILE.html): bad report paths stop the program before it runs,
// and a run writes one page whose lanes, totals and console table hold what happened, with the
// console's texts escaped; the throttled loads, analytics violations, remote counters and
// conditions sections hold what the run did. The page in a real browser: tests/e2e/check_report.py.
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/app/ProgramFixture.h"

namespace apptest {
namespace {

class SessionReportTest : public ProgramFixture {
 protected:
  std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(SessionReportTest, BadReportPathsStopBeforeTheRun) {
  const std::string cases[] = {
      (dir / "report.txt").string(),               // not an .html page
      (dir / "missing" / "report.html").string(),  // no such folder
      (dir / "report.html" / "").string(),         // a folder, not a file
  };
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Run({"--headless", "--seconds", "1", "--data-dir", (dir / "data").string(),
                   "--report", path}),
              2);
    EXPECT_FALSE(std::filesystem::exists(dir / "data"));  // nothing ran
  }
}

TEST_F(SessionReportTest, ARunWritesLanesTotalsAndEscapedConsoleProblems) {
  std::string script = Write("s.nhs",
                             "max-nofill interstitial No fill <report>.\n"
                             "wait 6\n"
                             "expect-within 0.1 never printed <b>&\"\n");
  std::string report = (dir / "r.html").string();
  EXPECT_EQ(Run({"--headless", "--seed", "1", "--data-dir", (dir / "data").string(), "--script",
                 script, "--report", report}),
            1);  // the failed script still leaves its report
  std::string html = Read(report);
  ASSERT_FALSE(html.empty());
  EXPECT_FALSE(std::filesystem::exists(report + ".tmp"));
  for (const char* lane : {"admob banner", "admob adaptive", "admob interstitial",
                           "admob rewardedInterstitial", "admob appOpen", "max banner", "max mrec",
                           "max interstitial", "max rewarded", "max appOpen"})
    EXPECT_NE(html.find(std::string("<g class=\"lane\" data-lane=\"") + lane + "\""),
              std::string::npos)
        << lane;
  // The forced MAX failure: a failed marker with its error, counted in the totals.
  EXPECT_NE(html.find("data-kind=\"failed\""), std::string::npos);
  EXPECT_NE(html.find("data-error=\"Code 204: No fill &lt;report&gt;.\""), std::string::npos);
  EXPECT_NE(html.find("<td class=\"n failures\">1</td>"), std::string::npos);
  // The script's failure line, escaped, with its level.
  EXPECT_NE(html.find("<tr class=\"error\">"), std::string::npos);
  EXPECT_NE(html.find("never printed &lt;b&gt;&amp;&quot;"), std::string::npos);
  EXPECT_EQ(html.find("<b>&\""), std::string::npos);
  // The remote fetch and what it set; the ladder's rise.
  EXPECT_NE(html.find("fetch 1 (remote)"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"n\">1</td></tr>"), std::string::npos);  // ladder at 1
  EXPECT_EQ(html.find("<script"), std::string::npos);
}

TEST_F(SessionReportTest, ThrottledLoadsViolationsRemoteCountersAndConditionsAreReported) {
  const std::string fixtures = std::string(NH_SOURCE_DIR) + "/tests/e2e/report/";
  std::string script = Write("s.nhs", "remote " + fixtures +
                                          "conditions.json\n"
                                          "max-nofill interstitial No fill.\n"
                                          "wait 5\n"
                                          "firebase-event bad-name level 1\n"
                                          "wait 2\n"
                                          "ads-show interstitial useMenuInterstitial\n"
                                          "wait 5\n");
  std::string report = (dir / "r.html").string();
  ASSERT_EQ(Run({"--headless", "--seed", "1", "--data-dir", (dir / "data").string(), "--settings",
                 fixtures + "settings.json", "--script", script, "--report", report}),
            0);
  std::string html = Read(report);
  // MAX refused the failed interstitial's next request (the show asked again within 10 s);
  // AdMob failed nothing.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      html, m, std::regex("<tr data-network=\"max\"><td>max</td><td class=\"n\">(\\d+)</td>")));
  EXPECT_GE(std::stoi(m[1]), 1);
  EXPECT_NE(html.find("<tr data-network=\"admob\"><td>admob</td><td class=\"n\">0</td>"),
            std::string::npos);
  // The event's name broke the analytics limits: counted and named, escaped.
  EXPECT_NE(html.find("<span id=\"violation-count\">1</span>"), std::string::npos);
  EXPECT_NE(html.find("event dropped: invalid event &quot;bad-name&quot;"), std::string::npos);
  // The served template: its conditions at each evaluation, the counters, the version.
  EXPECT_NE(html.find("<tr data-conditions=\"everyone,desktop\">"), std::string::npos);
  EXPECT_EQ(html.find("old_builds"), std::string::npos);
  EXPECT_TRUE(std::regex_search(
      html, std::regex("<tr data-stat=\"served\"><td>[^<]*</td><td class=\"n\">[1-9]")));
  EXPECT_NE(html.find("<tr data-stat=\"templateVersion\"><td>template version in force</td>"
                      "<td class=\"n\">3</td>"),
            std::string::npos);
}

}  // namespace
}  // namespace apptest
