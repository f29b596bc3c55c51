/*
 * Lays out a program folder, starts the host in it and talks to that host one line at a time. The
 * settings and local.json are written before startHost can be called, and startHost passes the
 * folder's path of the program on to startProofHost. That function reads the "ready" line itself,
 * so the first line ask reads is an answer to its command.
 */
#include "tests/stress/proof_folder.h"

#include <gtest/gtest.h>

#include "tests/support/host.h"

namespace stress {

ProofFolder::ProofFolder(const std::string& localDocument) {
  folder_.addLibraryFiles();
  folder_.add(DSVC_PROOF_HOST, testsupport::exe("proof_host"));
  folder_.writeSettings(R"({"switches": {"DomainMgrUsingNewConfigMgr": true,)"
                        R"( "DomainCfgLocalCustomNoCrypt": true},)"
                        R"( "values": {"DomainCfgLocal": {"resKey": "domain_cn"},)"
                        R"( "DomainCfgLocalCustomPath": {"url": "local.json"}}})");
  testsupport::writeFile(folder_.file("local.json"), localDocument);
}

std::unique_ptr<testsupport::LineProcess> ProofFolder::startHost() const {
  return startProofHost(folder_.file(testsupport::exe("proof_host")));
}

std::unique_ptr<testsupport::LineProcess> startProofHost(const std::string& program) {
  auto host = std::make_unique<testsupport::LineProcess>(std::vector<std::string>{program});
  EXPECT_TRUE(host->started()) << "cannot start the proof host";
  std::string line;
  // EXPECT_TRUE records a failure without returning, so the caller gets the process object even
  // when the host never became ready.
  EXPECT_TRUE(host->readLine(&line, 60000) && line == "ready") << "the host said: " << line;
  return host;
}

std::string ask(testsupport::LineProcess& host, const std::string& command,
                int timeoutMs) {
  std::string line;
  // A failed write skips the read, so it costs no timeout.
  if (!host.writeLine(command) || !host.readLine(&line, timeoutMs)) return "(no answer)";
  return line;
}

std::string roundDocument(int round, int services) {
  std::string text = R"({"services": [)";
  // Names end at services - 1: round 3 with 2 services gives svc-0 and svc-1, both at r3.test.
  // Zero services give an empty list.
  for (int s = 0; s < services; ++s)
    text += (s ? ", " : "") + std::string(R"({"name": "svc-)") + std::to_string(s) +
            R"(", "host": "r)" + std::to_string(round) + R"(.test", "path": "/svc-)" +
            std::to_string(s) + R"("})";
  return text + "]}";
}

}  // namespace stress
