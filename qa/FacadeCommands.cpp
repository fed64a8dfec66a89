// Session-script commands that ask the ads facade (Kova_AdsManager) for something, as game code
// would, and drive the rewarded interstitial's countdown panel as the player does
// (docs/script-language.md lists them):
//   ads-show rewarded | interstitial PLACEMENT | rewardedInterstitial
//                     a request as a game button would make it; the callbacks log
//                     "script: reward earned", "script: reward skipped", "script: reward claimed"
//   facade OPERATION [ARGS]
//                     any facade operation, the ones the game never calls included; a query
//                     prints "facade QUERY true|false" on standard output, or with
//                     `expect true|false` fails unless it answers that
//   ads-skip, ads-claim
//                     the countdown panel's skip button / the reward-granted panel's claim button
//   expect-countdown N|none
//                     the number the countdown panel shows, or none when it is not shown
// Unknown operations and malformed arguments are refused when the script is parsed.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ads/Kova_AdsManager.h"
#include "ads/admob/AdmobAdsManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Ui.h"
#include "qa/CommandTable.h"
#include "qa/Commands.h"

namespace {

using Args = qa::CommandArgs;

// These three callbacks are free functions without captured state, so they stay callable even if
// an ad finishes after the command that requested it has returned.
void RewardEarned() { engine::Console::Log("script: reward earned"); }
void RewardSkipped() { engine::Console::Log("script: reward skipped"); }
void RewardClaimed() { engine::Console::Log("script: reward claimed"); }

// Shared by ads-show and the facade table, so both routes pass the same three callbacks and log
// the same lines. It takes no arguments, which lets it sit in the table as a plain action.
void ShowRewardedInterstitial() {
  Kova_AdsManager::ShowRewardedInterstitial(RewardEarned, RewardSkipped, RewardClaimed);
}

// ---- ads-show ----

bool CheckAdsShow(const Args& a, std::string& error) {
  // The word count is tested together with the first word, so a surplus word after "rewarded", or
  // "interstitial" without a placement, falls through to the general message at the end.
  if (a.size() == 1 && (a[0] == "rewarded" || a[0] == "rewardedInterstitial")) return true;
  if (a.size() == 2 && a[0] == "interstitial") {
    if (AD_PlaceholdersFromName(a[1])) return true;
    error = "unknown placement switch \"" + a[1] + "\"";
    return false;
  }
  error = "expected rewarded, rewardedInterstitial, or interstitial and a placement switch";
  return false;
}

// Success means only that the request was made. Whether an ad appeared is not looked at here; the
// callbacks' log lines tell that for the rewarded formats.
bool RunAdsShow(engine::Engine&, const Args& a, std::string& error) {
  // Checking again here is what makes reading a[1] and dereferencing the placement lookup valid in
  // the last branch: after it, any other first word must be "interstitial" with a known placement.
  if (!CheckAdsShow(a, error)) return false;
  if (a[0] == "rewarded")
    Kova_AdsManager::ShowRewardedVideo(RewardEarned);
  else if (a[0] == "rewardedInterstitial")
    ShowRewardedInterstitial();
  else
    Kova_AdsManager::ShowInterstitial(*AD_PlaceholdersFromName(a[1]), false);
  return true;
}

// ---- facade ----

struct Operation {
  // One entry of the facade table. Exactly one of action and query is set, and the other is null:
  // RunFacade calls query whenever action is empty, and calling an empty std::function throws.
  const char* name;
  std::function<void()> action;  // an operation without arguments
  std::function<bool()> query;   // a query
};

// The table is built on the first call and never changes, so pointers to its entries stay valid
// until the program exits. ShowInterstitial is absent because it takes arguments; CheckFacade and
// RunFacade handle it before they search here.
const std::vector<Operation>& Operations() {
  static const std::vector<Operation> ops = {
      {"StartRequestAds", Kova_AdsManager::StartRequestAds, nullptr},
      {"LoadInterstaitial", Kova_AdsManager::LoadInterstaitial, nullptr},
      {"ShowRewardedVideo", [] { Kova_AdsManager::ShowRewardedVideo(RewardEarned); }, nullptr},
      {"RequestRewardVideo", Kova_AdsManager::RequestRewardVideo, nullptr},
      {"RequestRewardedInterstitial", Kova_AdsManager::RequestRewardedInterstitial, nullptr},
      {"ShowRewardedInterstitial", ShowRewardedInterstitial, nullptr},
      {"ShowBanner", Kova_AdsManager::ShowBanner, nullptr},
      {"HideBanner", Kova_AdsManager::HideBanner, nullptr},
      {"ShowAdaptiveBanner", Kova_AdsManager::ShowAdaptiveBanner, nullptr},
      {"HideAdaptiveBanner", Kova_AdsManager::HideAdaptiveBanner, nullptr},
      {"ShowAppOpen", Kova_AdsManager::ShowAppOpen, nullptr},
      {"CheckNetworkConnection", Kova_AdsManager::CheckNetworkConnection, nullptr},
      {"IsInterstitialLoaded", nullptr, Kova_AdsManager::IsInterstitialLoaded},
      {"IsRewardedVideoAvailable", nullptr, Kova_AdsManager::IsRewardedVideoAvailable},
      {"IsRewardedInterstitialAvailable", nullptr,
       Kova_AdsManager::IsRewardedInterstitialAvailable},
      {"IsAppOpenReady", nullptr, Kova_AdsManager::IsAppOpenReady},
      {"IsInternetAvailable", nullptr, Kova_AdsManager::IsInternetAvailable},
  };
  return ops;
}

// Compares the text exactly, including case, so a script must spell an operation as the table
// does, for example LoadInterstaitial. Returns null when nothing matches.
const Operation* FindOperation(const std::string& name) {
  for (const Operation& op : Operations())
    if (name == op.name) return &op;
  return nullptr;
}

// Builds the list for the unknown-operation message. It starts with ShowInterstitial by hand
// because the table does not hold it; a new table entry shows up by itself.
std::string OperationNames() {
  std::string names = "ShowInterstitial";
  for (const Operation& op : Operations()) names += std::string(", ") + op.name;
  return names;
}

// Needs at least one word, since a[0] is read without a test; the registration sets that minimum.
// Sizes below count the operation name too, so "ShowInterstitial PLACEMENT true" has size 3.
bool CheckFacade(const Args& a, std::string& error) {
  const std::string& name = a[0];
  if (name == "ShowInterstitial") {
    if (a.size() != 3 || (a[2] != "true" && a[2] != "false")) {
      error = "ShowInterstitial takes a placement switch and true|false (showAdaptive)";
      return false;
    }
    if (!AD_PlaceholdersFromName(a[1])) {
      error = "unknown placement switch \"" + a[1] + "\"";
      return false;
    }
    return true;
  }
  const Operation* op = FindOperation(name);
  if (!op) {
    error = "unknown facade operation \"" + name + "\"; operations: " + OperationNames();
    return false;
  }
  if (op->action && a.size() != 1) {
    error = name + " takes no arguments";
    return false;
  }
  // A query accepts one word or three. With two, as in "IsAppOpenReady expect", the size test
  // already fails and a[2] is not read.
  if (op->query && a.size() != 1 &&
      (a.size() != 3 || a[1] != "expect" || (a[2] != "true" && a[2] != "false"))) {
    error = name + " takes nothing (print its answer) or expect true|false";
    return false;
  }
  return true;
}

bool RunFacade(engine::Engine&, const Args& a, std::string& error) {
  if (!CheckFacade(a, error)) return false;
  if (a[0] == "ShowInterstitial") {
    // The check has limited a[2] to "true" or "false", so comparing with "true" settles the flag,
    // and the placement lookup is known to succeed.
    Kova_AdsManager::ShowInterstitial(*AD_PlaceholdersFromName(a[1]), a[2] == "true");
    return true;
  }
  // Not null here, because CheckFacade has already found the same name.
  const Operation* op = FindOperation(a[0]);
  if (op->action) {
    op->action();
    return true;
  }
  // The query runs once, before the print and expect forms part, so both use the same answer.
  const char* answer = op->query() ? "true" : "false";
  if (a.size() == 1) {
    std::printf("facade %s %s\n", op->name, answer);
    // Flushed at once so that a program reading the output through a pipe gets the answer now, not
    // when the buffer fills.
    std::fflush(stdout);
    return true;
  }
  // Compares text with text: "IsAppOpenReady expect true" against a false answer fails with
  // "IsAppOpenReady answered false, expected true".
  if (a[2] != answer) {
    error = a[0] + " answered " + answer + ", expected " + a[2];
    return false;
  }
  return true;
}

// ---- The rewarded interstitial's countdown panel ----

AdmobAdsManager* Admob(engine::Engine& e, std::string& error) {
  // Looks the manager up anew for each command instead of keeping a pointer between commands. On
  // null, error is set and the caller only has to return false.
  AdmobAdsManager* admob = AdmobAdsManager::Instance(&e).Get();
  if (!admob) error = "no AdmobAdsManager";
  return admob;
}

// A null reference counts as not shown, and so does a panel that is itself enabled under an
// inactive parent.
bool Shown(const engine::Ref<engine::SceneObject>& panel) {
  return panel && panel->ActiveInHierarchy();
}

// Taps a panel's button as the player does: only while the panel is on screen.
bool Tap(engine::Ref<engine::SceneObject> panel, engine::Ref<engine::Button> button,
         const char* what, std::string& error) {
  if (!Shown(panel)) {
    error = std::string("the ") + what + " panel is not shown";
    return false;
  }
  // A missing button and a click that is not accepted give the same error, so a script cannot pass
  // this step without a tap taking effect.
  if (!button || !button->Click()) {
    error = std::string("the ") + what + " panel has no button that takes a tap";
    return false;
  }
  return true;
}

bool RunSkip(engine::Engine& e, const Args&, std::string& error) {
  AdmobAdsManager* admob = Admob(e, error);
  // If there is no manager, the && stops before Tap, so the error set by Admob is kept.
  return admob && Tap(admob->timerPanel, admob->skipRewardedInterBtn, "countdown", error);
}

bool RunClaim(engine::Engine& e, const Args&, std::string& error) {
  AdmobAdsManager* admob = Admob(e, error);
  return admob && Tap(admob->rewardedGrantedPanel, admob->claimRewardBtn, "reward-granted", error);
}

bool CheckCountdown(const Args& a, std::string& error) {
  if (a[0] == "none") return true;
  // Exactly one digit is accepted because the number is later compared as text: "05" would never
  // equal a displayed "5".
  if (a[0].size() == 1 && a[0][0] >= '0' && a[0][0] <= '5') return true;
  error = "expected a number from 0 to 5, or none";
  return false;
}

bool RunExpectCountdown(engine::Engine& e, const Args& a, std::string& error) {
  if (!CheckCountdown(a, error)) return false;
  AdmobAdsManager* admob = Admob(e, error);
  if (!admob) return false;
  // Stays "none" unless the panel is on screen, so "expect-countdown none" passes for a hidden
  // panel whatever its text holds.
  std::string actual = "none";
  if (Shown(admob->timerPanel)) {
    const std::string text = admob->timerTxt ? admob->timerTxt->text : "";
    // Takes the word after the last space: a label "Starts in 3" yields "3", and a label without
    // spaces is taken whole.
    size_t space = text.find_last_of(' ');
    actual = space == std::string::npos ? text : text.substr(space + 1);
    // An empty label, or one ending in a space, leaves nothing to compare. Quoting the whole text
    // keeps the error readable and cannot match a number or "none".
    if (actual.empty()) actual = "\"" + text + "\"";
  }
  if (actual != a[0]) {
    error = "the countdown shows " + actual + ", expected " + a[0];
    return false;
  }
  return true;
}

}  // namespace

void qa::RegisterFacadeCommands() {
  auto& table = qa::CommandTable::Instance();
  // The check goes in separately from the constructor and defaults to null, for commands that have
  // no words to validate.
  auto add = [&table](const char* name, const char* usage, int minWords, int maxWords,
                      qa::GroupRun run, qa::ArgsCheck check = nullptr) {
    qa::ScriptCommand command(usage, minWords, maxWords, std::move(run));
    command.check = std::move(check);
    table.Add(name, std::move(command));
  };
  add("ads-show", "ads-show rewarded|rewardedInterstitial|interstitial PLACEMENT", 1, 2, RunAdsShow,
      CheckAdsShow);
  // The minimum of one word protects the a[0] read in CheckFacade; the maximum of three fits both
  // "ShowInterstitial PLACEMENT true" and "QUERY expect true".
  add("facade", "facade OPERATION [ARGS]", 1, 3, RunFacade, CheckFacade);
  add("ads-skip", "ads-skip", 0, 0, RunSkip);
  add("ads-claim", "ads-claim", 0, 0, RunClaim);
  add("expect-countdown", "expect-countdown N|none", 1, 1, RunExpectCountdown, CheckCountdown);
}
