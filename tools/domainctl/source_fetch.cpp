#include "tools/domainctl/source_fetch.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <filesystem>
#include <sstream>
#include <system_error>

#include "core/config_file_reader.h"
#include "integrity/md5_hex.h"
#include "platform/registry/registry_settings.h"
#include "platform/text/ascii_case.h"
#include "sources/online_domain_config_base.h"
#include "tools/domainctl/served_document.h"
#include "tools/domainctl/shown_path.h"
#include "tools/domainctl/writer_side.h"

namespace domainctl {
namespace {

// What the last fetch learnt of the cache file's document: which URL
// served it, its validators, and the digest it was published under. It
// holds only while that digest is still the file's.
struct Known {
  std::string url;
  Validators validators;
  std::string digest;
};

std::string knownValueName(const std::string& cachePath) {
  const std::string digestName = kdms::cacheDigestValueName(cachePath);  // "CfgSign/<name>"
  return "CfgFetch/" + digestName.substr(digestName.find('/') + 1);
}

bool fileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(systemPath(path), error);
}

// The validators worth sending: those of the document on disk now, when
// no other writer replaced it since.
Known readKnown(const CacheTarget& target, const std::string& digest) {
  Known known;
  if (digest.empty()) return known;
  const std::string text = kdms::readDomainMgrValue(knownValueName(target.cachePath), "");
  Json::Value root;
  Json::Reader reader;
  try {
    if (text.empty() || !reader.parse(text, root, false) || !root.isObject()) return known;
    if (!root["url"].isString() || !root["etag"].isString() || !root["lastModified"].isString() ||
        !root["digest"].isString())
      return known;
    if (kdms::asciiLower(root["digest"].asString()) != kdms::asciiLower(digest)) return known;
    known.url = root["url"].asString();
    known.validators.etag = root["etag"].asString();
    known.validators.lastModified = root["lastModified"].asString();
    known.digest = digest;
  } catch (...) {
    return Known();
  }
  return known;
}

void storeKnown(const CacheTarget& target, const Known& known) {
  Json::Value root(Json::objectValue);
  root["url"] = known.url;
  root["etag"] = known.validators.etag;
  root["lastModified"] = known.validators.lastModified;
  root["digest"] = known.digest;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  // Losing it costs the next fetch a whole download, nothing more.
  std::ostringstream unused;
  writeDomainMgrValue(knownValueName(target.cachePath), "", Json::writeString(builder, root),
                      unused);
}

}  // namespace

FetchOutcome fetchSource(const CacheTarget& target, HttpsSession& session, HttpsOptions options) {
  options.maxBytes = kdms::kConfigFileLimit;
  FetchOutcome outcome;
  const std::string digestName = kdms::cacheDigestValueName(target.cachePath);
  const std::string digest =
      fileExists(target.cachePath) ? kdms::readDomainMgrValue(digestName, "") : std::string();
  const Known known = readKnown(target, digest);

  std::string reasons;
  for (const std::string& url : target.requestUrls) {
    const Validators sent = url == known.url ? known.validators : Validators();
    HttpsAnswer answer = session.get(url, sent, options);
    if (answer.stopped) {
      outcome.kind = FetchOutcome::Kind::kStopped;
      return outcome;
    }
    std::string why;
    if (answer.kind == HttpsAnswer::Kind::kNotModified) {
      outcome.kind = FetchOutcome::Kind::kUnchanged;
      outcome.url = url;
      return outcome;
    }
    if (answer.kind == HttpsAnswer::Kind::kDocument) {
      std::string content;
      const DocumentReport report = checkServedDocument(answer.body, content);
      if (report.stage == Stage::kAdopted) {
        Known learnt{url, answer.validators, kdms::md5Hex(content)};
        outcome.url = url;
        if (!digest.empty() && learnt.digest == kdms::asciiLower(digest)) {
          // The same document from another URL, or from a server that
          // keeps no validators: nothing to tell anyone.
          storeKnown(target, learnt);
          outcome.kind = FetchOutcome::Kind::kUnchanged;
          return outcome;
        }
        if (options.stop != nullptr && options.stop->load()) {
          outcome.kind = FetchOutcome::Kind::kStopped;
          return outcome;
        }
        std::ostringstream err;
        if (!publishCacheFile(target, content, err)) {
          std::string message = err.str();
          if (message.rfind("domainctl: ", 0) == 0) message.erase(0, 11);
          while (!message.empty() && message.back() == '\n') message.pop_back();
          outcome.reason = url + " answered, but " + message;
          return outcome;
        }
        learnt.digest = kdms::readDomainMgrValue(digestName, "");
        storeKnown(target, learnt);
        outcome.kind = FetchOutcome::Kind::kPublished;
        return outcome;
      }
      why = std::string("its document would be refused (") + stageText(report.stage) +
            "): " + report.refusal;
    } else {
      why = answer.reason;
    }
    if (!reasons.empty()) reasons += "; ";
    reasons += url + ": " + why;
  }
  outcome.reason = reasons;
  return outcome;
}

}  // namespace domainctl
