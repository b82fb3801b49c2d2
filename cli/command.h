#pragma once

namespace cli {

// The command line's whole work for argv (argv[0] the program's name): reads
// the options, runs the command, writes its file or standard output and says
// on standard error what went wrong. Returns the exit status: 0 done, 1 the
// computation or the writing failed, 2 bad input.
int run_command(int argc, const char* const* argv);

}  // namespace cli
