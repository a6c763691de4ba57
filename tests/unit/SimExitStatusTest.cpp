// The scenario runner's exit status, which test scripts and CI rely on: 0 when every expectation
// held, 1 when one failed, 2 for a script or scene that cannot be run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "EngineHarness.h"

namespace tf {
namespace {

using test::TempDir;

// The status stays -1 unless the runner started and exited normally, so it can't pass for one of
// the expected values 0, 1 and 2.
struct SimRun {
  int status = -1;
  std::string output;
};

SimRun RunSim(const std::string& arguments) {
  // Error output is merged into standard output, because popen reads only the latter and the
  // reported script line may come on either.
  const std::string command = std::string(TILEFALL_SIM_BINARY) + " --quiet --assets " +
                              TILEFALL_TEST_DATA + "/sim " + arguments + " 2>&1";
  SimRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  // pclose waits for the runner and returns its wait status, from which the exit status still has
  // to be taken. A run ended by a signal becomes -1.
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

const std::string kScenes = std::string(TILEFALL_TEST_DATA) + "/scenes/";

struct ScriptCase {
  const char* name;
  std::string script;
  int status;
  std::string where;  // the script line the runner reports, if it stops early
};
void PrintTo(const ScriptCase& c, std::ostream* os) {
  *os << c.name;
}

class SimExitStatus : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(SimExitStatus, TellsPassedFailedAndMalformedApart) {
  const ScriptCase& c = GetParam();
  TempDir dir;
  const std::string script = dir.Write("case.tfs", c.script);
  SimRun run = RunSim(script);
  // The runner's output is attached to the failure, as it is the only clue to why the status
  // differs.
  EXPECT_EQ(run.status, c.status) << run.output;
  if (!c.where.empty()) {
    EXPECT_NE(run.output.find(script + ":" + c.where), std::string::npos) << run.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, SimExitStatus,
    ::testing::Values(
        ScriptCase{"Passing",
                   "# a room with a lamp\nscene 0\nframes 3\nexpect shown Lamp\n"
                   "expect hidden Shade\nexpect scene 0\n",
                   0, ""},
        ScriptCase{"Empty", "", 0, ""},
        ScriptCase{"FailedExpectation", "scene 0\nexpect shown Shade\nexpect shown Lamp\n", 1,
                   "2:"},
        ScriptCase{"FailedBeforeAMalformedLine", "expect timescale 2\nnonsense here\n", 1, "1:"},
        ScriptCase{"UnknownCommand", "scene 0\nfrobnicate 3\n", 2, "2:"},
        ScriptCase{"NotANumber", "scene 0\nframes many\n", 2, "2:"},
        ScriptCase{"MissingArguments", "touch began 1\n", 2, "1:"},
        ScriptCase{"NoSuchBuildIndex", "scene 7\n", 2, "1:"},
        ScriptCase{"SceneFileNotJson", "scene-file " + kScenes + "NotJson.json\n", 2, "1:"},
        ScriptCase{"SceneFileUnknownComponent",
                   "scene 0\nscene-file " + kScenes + "UnknownComponent.json\n", 2, "2:"},
        ScriptCase{"SceneFileMissingReference", "scene-file " + kScenes + "MissingReference.json\n",
                   2, "1:"},
        ScriptCase{"SceneFileAbsent", "scene-file " + kScenes + "Absent.json\n", 2, "1:"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimExitStatusArguments, AScriptThatCannotBeReadIsMalformed) {
  // The scenes directory exists but the script in it doesn't, so this covers the script argument
  // itself, where the cases above cover what a script contains.
  SimRun run = RunSim(kScenes + "no-such-script.tfs");
  EXPECT_EQ(run.status, 2) << run.output;
}

}  // namespace
}  // namespace tf
