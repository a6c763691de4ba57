#pragma once

namespace tf {
class CloudServices;
class PlatformLog;
namespace sim {
class ScriptRunner;
}

// Scenario commands for a run against a real tilefall-cloud:
//   verify-outbox          opens the verification link of the newest mail in the embedded
//                          service's outbox, or in TILEFALL_CLOUD_OUTBOX for a service at a
//                          URL (as the player's browser would); the page's status is logged as
//                          "verify-outbox: status N" when it answers
//   cloud-expect PATH JSON the tree's value at PATH, read with the signed-in player's token,
//                          is JSON (null: absent); $USER in PATH is the signed-in user's id,
//                          $LASTUSER the id that $USER stood for last (e.g. before a log-out)
//   cloud-stop             stops the service at the URL, process TILEFALL_CLOUD_PID (started by
//                          the test driver), and waits until it no longer answers
//   cloud-player DEVICE JSON  another player: a guest of device DEVICE signs in and writes
//                          the children of JSON into its node Users/DEVICE (leaderboards)
void AddCloudScriptCommands(sim::ScriptRunner& runner, CloudServices& cloud, PlatformLog& log);

}  // namespace tf
