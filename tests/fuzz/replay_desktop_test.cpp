// The desktop targets' seeds and findings, replayed through their checks:
// options files loaded, shown, used and saved again; report files viewed
// whole and track by track, printed and saved.

#include "replay.h"

TEST(FuzzReplay, OptionsSeeds) { replay_seeds(check_options, "options"); }
TEST(FuzzReplay, OptionsFindings) { replay_findings(check_options, "options"); }
TEST(FuzzReplay, ReportSeeds) { replay_seeds(check_report, "report"); }
TEST(FuzzReplay, ReportFindings) { replay_findings(check_report, "report"); }
