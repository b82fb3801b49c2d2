// convsim-cli: the converters' models without a window. Runs a study (a
// session file, or the form's entries as options) and writes its samples as
// CSV, a report of what the panels show as JSON, or the control
// characteristic as CSV. Exit status: 0 done, 1 the computation failed,
// 2 bad input; one line on standard error says why, and nothing is written.
#include "cli/command.h"

int main(int argc, char** argv) { return cli::run_command(argc, argv); }
