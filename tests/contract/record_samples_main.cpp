// vantorel-record-samples: writes ui/src/bridge/records.samples.json, the texts of every record as
// the native side has them: what its encoder writes and what its decoder refuses. The page's tests
// hold the generated guards to the same verdicts; test_commands checks the verdicts here.
//
//   vantorel-record-samples    (to standard output)
#include <cstdio>
#include <string>

#include "support/record_samples.h"

int main() {
  using namespace vantorel::commands;
  OrderedJson document = OrderedJson::object();
  for (const auto& texts : samples::contract_texts()) {
    document[std::string(texts.name)] = {{"accepted", texts.accepted}, {"refused", texts.refused}};
  }
  const std::string text = indented_json(document) + "\n";
  // Written whole or not at all: a failed write must fail the caller's check.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::perror("vantorel: writing the output");
    return 1;
  }
  return 0;
}
