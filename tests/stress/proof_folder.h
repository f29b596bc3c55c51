// A program folder for the stress and fault tests: the library, the
// configuration center and the proof host, with settings that serve the
// local file "local.json" as plain text, and the host started there.
#pragma once

#include <memory>
#include <string>

#include "tests/support/line_process.h"
#include "tests/support/test_program_folder.h"

namespace stress {

class ProofFolder {
 public:
  // Lays out the folder with `localDocument` as local.json.
  explicit ProofFolder(const std::string& localDocument);

  std::string file(const std::string& name) const { return folder_.file(name); }
  // A host of the library started in this folder, ready for commands; a
  // second call starts a second host (a writer, say).
  std::unique_ptr<testsupport::LineProcess> startHost() const;

 private:
  testsupport::TestProgramFolder folder_;
};

// The proof host at `program` started, ready for commands.
std::unique_ptr<testsupport::LineProcess> startProofHost(const std::string& program);

// Sends one command and gives the line it answered ("(no answer)" after
// `timeoutMs`).
std::string ask(testsupport::LineProcess& host, const std::string& command,
                int timeoutMs = 60000);

// The document of one round: services "svc-0" to "svc-N" at the host
// "rROUND.test", each with its own path.
std::string roundDocument(int round, int services);

}  // namespace stress
