/*
 * Implements both kinds of DocumentFolder, so that one test body can run over either. A test gets
 * its folder from makeDocumentFolder and starts a reader, then changes the document in one go with
 * replace or publish, or step by step with stage, a writer host and announce. The local file is
 * read within the refresh command, so its two waiting methods simply ask; the cache file is
 * reloaded on another thread, so there they poll or pause. The round number ties each document to
 * the URL expected from it.
 */
#include "tests/stress/document_folders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "tests/e2e/cache_host.h"
#include "tests/stress/proof_folder.h"
#include "tests/support/host.h"

namespace stress {
namespace {

const char kOnlineEvent[] = "_#_NUV_DOMAIN_CONFIG_ONLINE_CACHE_CHANGED_#_";

// Asks until the answer is `expected` or 20 s have passed; the last answer.
std::string askUntil(testsupport::LineProcess& host, const std::string& command,
                     const std::string& expected) {
  std::string answer;
  // Counts the sleeps only, 1000 of 20 ms, so slow answers lengthen the wait. An answer that never
  // matched is returned as it is, for the caller's own comparison to report.
  for (int waited = 0; waited < 20000; waited += 20) {
    answer = ask(host, command);
    if (answer == expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return answer;
}

// The local file "local.json", plain text, which the library reads when a
// refresh names it.
class LocalFileFolder : public DocumentFolder {
 public:
  LocalFileFolder(int round, int services) : folder_(roundDocument(round, services)) {}

  std::unique_ptr<testsupport::LineProcess> startHost() override { return folder_.startHost(); }
  std::string documentFile() const override { return folder_.file("local.json"); }

  // Leaves documentFile() alone. Each call overwrites the same "next.json", so a path from an
  // earlier call then holds the later round.
  std::string stage(int round, int services) override {
    const std::string file = folder_.file("next.json");
    testsupport::writeFile(file, roundDocument(round, services));
    return file;
  }

  void announce(testsupport::LineProcess& reader) override {
    // "ok" is expected for an empty or cut file too, so it does not show that the document was
    // adopted; for that a test has to ask for a URL.
    EXPECT_EQ(ask(reader, "refresh " + documentFile()), "ok");
  }

  void replace(testsupport::LineProcess& reader, int round, int services) override {
    // The write must come first, because the refresh reads the file before it answers.
    testsupport::writeFile(documentFile(), roundDocument(round, services));
    announce(reader);
  }

  // The refresh names the round's own file as a second path and documentFile() is not rewritten,
  // so a later announce() would point the reader at the older text there.
  void publish(testsupport::LineProcess& reader, int round, int services) override {
    const std::string file = folder_.file("round-" + std::to_string(round) + ".json");
    testsupport::writeFile(file, roundDocument(round, services));
    EXPECT_EQ(ask(reader, "refresh " + documentFile() + " " + file), "ok") << "round " << round;
  }

  // A refresh reads the file before it answers.
  std::string awaitAnswer(testsupport::LineProcess& reader, const std::string& command,
                          const std::string&) override {
    // One ask is enough, so the expected answer is not needed.
    return ask(reader, command);
  }
  std::string answerAfterQuiet(testsupport::LineProcess& reader,
                               const std::string& command) override {
    return ask(reader, command);
  }

  void armEveryListener() override {}

 private:
  ProofFolder folder_;
};

// The online cache file, encrypted and checked against its stored digest,
// which the library reads when its event is set.
class CacheFileFolder : public DocumentFolder {
 public:
  // The host is copied in first, since startHost() runs that copy. A failed publish is only
  // recorded, as ASSERT cannot be used in a constructor, and leaves cachePath_ empty. The path is
  // taken once: stage() and documentFile() count on later rounds using the same cache file.
  CacheFileFolder(int round, int services) {
    testsupport::copyFile(DSVC_PROOF_HOST, cache_.folderFile(testsupport::exe("proof_host")));
    cachePath_ = cache_.publish("online", roundFile(round, services));
    EXPECT_FALSE(cachePath_.empty()) << "the first document was not published";
  }

  std::unique_ptr<testsupport::LineProcess> startHost() override {
    return startProofHost(cache_.folderFile(testsupport::exe("proof_host")));
  }
  std::string documentFile() const override { return e2e::systemPath(cachePath_); }

  // From here on the stored digest belongs to the staged file and no longer to the one in place. A
  // reader that is to keep the old document must therefore have loaded it before this call.
  std::string stage(int round, int services) override {
    const std::string file = cache_.folderFile("next.enc");
    testsupport::writeFile(file, cache_.encrypt(roundFile(round, services)));
    const testsupport::ProcessResult digest = cache_.domainctl({"digest", file});
    EXPECT_EQ(digest.exitCode, 0) << digest.err;
    // Takes what follows the last backslash, so a path ending in "\domain_x.cfg" gives
    // "CfgSign\domain_x.cfg", and stores the first line of the digest output under it.
    cache_.setManagerValue("CfgSign\\" + cachePath_.substr(cachePath_.find_last_of('\\') + 1),
                           digest.out.substr(0, digest.out.find('\n')));
    return file;
  }

  // The reader is not used: the event is set by name through domainctl, not by a command to one
  // host.
  void announce(testsupport::LineProcess&) override {
    EXPECT_EQ(cache_.domainctl({"event", "signal", kOnlineEvent}).exitCode, 0);
  }

  // domainctl publish writes the file whole and sets the event itself.
  void replace(testsupport::LineProcess& reader, int round, int services) override {
    publish(reader, round, services);
  }
  void publish(testsupport::LineProcess&, int round, int services) override {
    EXPECT_FALSE(cache_.publish("online", roundFile(round, services)).empty()) << "round " << round;
  }

  std::string awaitAnswer(testsupport::LineProcess& reader, const std::string& command,
                          const std::string& expected) override {
    return askUntil(reader, command, expected);
  }
  // The reload runs on the library's own thread: it is given the time.
  std::string answerAfterQuiet(testsupport::LineProcess& reader,
                               const std::string& command) override {
    // Without the pause the old answer could come from a reload that had not run yet, and would
    // not show that the file was refused.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return ask(reader, command);
  }

  void armEveryListener() override {
    const testsupport::ProcessResult signIn =
        cache_.domainctl({"account", "sign-in", "1001", "--coa", "7", "--company", "9"});
    // A failed ASSERT only leaves this method, so the caller has to wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(signIn.exitCode, 0) << signIn.err;
  }

 private:
  // Writes plain JSON; publish and encrypt turn it into the cache form.
  std::string roundFile(int round, int services) {
    const std::string file = cache_.folderFile("round-" + std::to_string(round) + ".json");
    testsupport::writeFile(file, roundDocument(round, services));
    return file;
  }

  e2e::CacheHost cache_;
  std::string cachePath_;  // in the library's form
};

}  // namespace

// Also used as the name of a parameterized test case, where GoogleTest takes only letters, digits
// and underscores.
const char* kindName(DocumentKind kind) {
  return kind == DocumentKind::kLocalFile ? "LocalFileWithRefresh" : "CacheFileWithEvent";
}

std::unique_ptr<DocumentFolder> makeDocumentFolder(DocumentKind kind, int round, int services) {
  if (kind == DocumentKind::kLocalFile) return std::make_unique<LocalFileFolder>(round, services);
  // Every kind other than kLocalFile ends up here, so a new kind needs a branch of its own above.
  return std::make_unique<CacheFileFolder>(round, services);
}

std::string roundUrl(int round, int service) {
  return "https://r" + std::to_string(round) + ".test/svc-" + std::to_string(service);
}

LookupSummary parseSummary(const std::string& line) {
  LookupSummary summary;
  std::istringstream words(line);
  std::string word;
  // `word` takes each label and is overwritten by the next. If the line ends early, the counts not
  // reached keep their -1 and `last` stays empty, which tells a broken summary from one with zero
  // errors.
  words >> word >> summary.answers >> word >> summary.wrong >> word >> summary.stale >> word >>
      summary.last;
  return summary;
}

}  // namespace stress
