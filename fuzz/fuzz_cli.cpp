// libFuzzer target for the command line: arbitrary words (separated by 0
// bytes) after "convsim-cli". Whatever they are, the program ends with
// status 0, 1 or 2 and never crashes. Runs longer than 20 ms of simulated
// time, or that name a file to write, are skipped; what the program prints
// is dropped by scripts/fuzz (-close_fd_mask=3).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/command.h"
#include "sim/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words{"convsim-cli"};
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  words.push_back(word);
  for (std::size_t k = 1; k < words.size(); ++k) {
    const std::string& w = words[k];
    if (w.rfind("--csv", 0) == 0 || w.rfind("--out", 0) == 0) return 0;
    if (w.rfind("--simtime", 0) == 0) {
      const std::string value = w.size() > 10          ? w.substr(10)
                                : k + 1 < words.size() ? words[k + 1]
                                                       : "";
      const auto tt = sim::parse_real(value);
      if (!tt || *tt > 0.02) return 0;
    }
  }
  // The default run is 60 ms: always give a short one.
  words.push_back("--simtime");
  words.push_back("0.005");
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  const int status = cli::run_command(static_cast<int>(argv.size()), argv.data());
  if (status < 0 || status > 2) std::abort();
  return 0;
}
