#pragma once
#include <memory>

#include "sim/ScriptRunner.h"

namespace tf {
class CloudServices;
class PlatformLog;

// Scenario commands for a run against a real tilefall-cloud:
//   verify-outbox [mail N] [expect STATUS [TEXT]]
//                          opens the verification link of a mail in the embedded service's
//                          outbox, or in TILEFALL_CLOUD_OUTBOX for a service at a URL, as the
//                          player's browser would: the newest mail, or the N-th in the order
//                          they were sent (1: the first). The page is logged as
//                          "verify-outbox: status N: TEXT" (TEXT: the page without markup).
//                          Without `expect` the page loads while the script's next frames run;
//                          with it the command waits for the page and fails unless its status is
//                          STATUS and its text contains TEXT
//   cloud-expect PATH JSON the tree's value at PATH, read with the signed-in player's token,
//                          is JSON (null: absent); $USER in PATH is the signed-in user's id,
//                          $LASTUSER the id that $USER stood for last (e.g. before a log-out)
//   cloud-stop             stops the service at the URL, process TILEFALL_CLOUD_PID (started by
//                          the test driver), and waits until it no longer answers
//   cloud-player DEVICE JSON  another player: a guest of device DEVICE signs in and writes
//                          the children of JSON into its node Users/DEVICE (leaderboards)
void AddCloudScriptCommands(sim::ScriptRunner& runner, CloudServices& cloud, PlatformLog& log);

// The runner of a script against a real service (tilefall-sim and the window): the host's
// frames are paced in wall time, as the service's answers are, and it has the commands above.
std::unique_ptr<sim::ScriptRunner> MakeCloudScriptRunner(sim::ScriptRunner::Host host,
                                                         CloudServices& cloud, PlatformLog& log);

}  // namespace tf
