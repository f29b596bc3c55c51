// What a source of the library would make of a document: read with the
// library's own rules (its file reading, integrity check, decryption and
// parser), with the entries its parser drops or changes told one by one,
// and, when it would refuse the document, where and why.
#pragma once

#include <string>
#include <vector>

#include "core/document_load.h"
#include "core/domain_config_data.h"

namespace domainctl {

// Which source's reading to apply to a file.
enum class CheckSource {
  kDocument,  // a plain document, as published before encryption
  kLocal,     // the local file: embedded signature, encrypted unless switched off
  kOnline,    // a cache file: digest under "CfgSign", encrypted
  kAccountCustom,
  kAccountRegion,
};

// Where a file stops on its way to the source: the stages of the
// library's own road (core/document_load.h).
using Stage = kdms::LoadStage;

// A short phrase for a stage ("missing", "bad signature", ...).
const char* stageText(Stage stage);

struct DocumentReport {
  Stage stage = Stage::kParse;
  // Why the library would refuse it and what to do; empty when adopted.
  std::string refusal;
  // The integrity and encryption steps taken, each passed.
  std::vector<std::string> steps;
  // Each entry the parser drops or changes, and why.
  std::vector<std::string> notes;
  // What the source would serve (empty unless adopted).
  kdms::DomainConfigData document;
};

// Reads the file at `path` (the library's form) as `source` reads its file.
DocumentReport checkDocumentFile(const std::string& path, CheckSource source);

// Checks a document text as the parser reads it for a source that puts
// "https" into an empty scheme.
DocumentReport checkDocumentText(const std::string& text);

// The report on a text the road took to the parser, where it stopped at
// `stage` (kParse, kNoService or kAdopted) with `document`.
DocumentReport parsedTextReport(const std::string& text, Stage stage,
                                kdms::DomainConfigData document);

}  // namespace domainctl
