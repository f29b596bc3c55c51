// The form of an answer as a caller of the real library receives it,
// through domainctl's url and host commands in a program folder of their
// own: what the documents and settings hold, and what becomes of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/program_folder.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

const char kChain[] = "DomainMgrUsingNewConfigMgr";
const char kNoCrypt[] = "DomainCfgLocalCustomNoCrypt";

struct Lookup {
  const char* command;  // "url" or "host"
  const char* name;
  const char* out;      // with its line feed; empty when none is known
};

struct Case {
  const char* row;
  std::string local;  // the plain local file "local.json"; empty: none
  std::vector<std::vector<std::string>> values;
  std::vector<Lookup> lookups;
};

TEST(AnswerForms, WhatADocumentOrSettingHoldsIsAnsweredInTheFormCallersParse) {
  const Case cases[] = {
      {"a flat entry without host or default domain: a URL, but no host",
       R"({"services": [{"name": "bare", "path": "/x"}]})",
       {},
       {{"url", "bare", "https:///x\n"}, {"host", "bare", ""}}},
  };
  for (const Case& c : cases) {
    ProgramFolder folder;
    std::vector<std::vector<std::string>> values = {{"DomainCfgLocal", "resKey", "domain_cn"}};
    if (!c.local.empty()) {
      testsupport::writeFile(folder.file("local.json"), c.local);
      values.push_back({"DomainCfgLocalCustomPath", "url", "local.json"});
    }
    values.insert(values.end(), c.values.begin(), c.values.end());
    folder.writeSettings(settings({kChain, kNoCrypt}, values));
    for (const Lookup& lookup : c.lookups) {
      for (const bool local : {false, true}) {
        const testsupport::ProcessResult result =
            local ? folder.domainctl({lookup.command, "--local", lookup.name})
                  : folder.domainctl({lookup.command, lookup.name});
        const std::string what = std::string(c.row) + ": " + lookup.command + (local ? " --local " : " ") +
                                 lookup.name;
        EXPECT_EQ(result.out, lookup.out) << what << "\n" << result.err;
        if (*lookup.out == '\0') {
          EXPECT_EQ(result.exitCode, 1) << what;
          EXPECT_NE(result.err.find(std::string("no ") + (std::string(lookup.command) == "url" ? "URL" : "host") +
                                    " known for service '" + lookup.name + "'"),
                    std::string::npos)
              << what << "\n" << result.err;
        } else {
          EXPECT_EQ(result.exitCode, 0) << what << "\n" << result.err;
        }
      }
    }
  }
}

}  // namespace
}  // namespace e2e
