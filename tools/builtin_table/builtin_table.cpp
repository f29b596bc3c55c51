// Build-time tool: parses every compiled-in document with the library's own
// parser, as the built-in source would (the UTF-8 text converted from the
// compiled-in UTF-16, empty schemes kept), and writes the result as a C++
// source of constant tables (sources/builtin_table.h).
//
//   builtin_table <output.cpp>
//   builtin_table <output.cpp> <variable> <key>=<document file>...
//
// The second form writes the tables of the given files (their bytes parsed
// as they are, keys in the order given) under another variable name, so
// that tests can build tables of documents of their own.
//
// Services are written sorted by name and servings by zone group, so the
// same documents always give the same source.
//
// Exit codes: 0 done, 1 a file that cannot be read or written, 2 wrong usage.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/config_parser.h"
#include "platform/text/text_convert.h"
#include "sources/builtin_documents.h"
#include "tools/file_bytes/file_bytes.h"
#include "tools/generated_source/generated_source.h"

namespace {

constexpr int kOutputError = 1;
constexpr int kUsageError = 2;

// `text` as one string literal. Anything but plain printable ASCII is an
// octal escape of three digits, which a following digit cannot extend.
std::string quotedLiteral(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\' && c != '?') {
      out += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned>(byte));
      out += escape;
    }
  }
  out += '"';
  return out;
}

// A text and its size, as a literal of BuiltInText.
std::string textLiteral(const std::string& text) {
  return "{" + quotedLiteral(text) + ", " + std::to_string(text.size()) + "}";
}

std::string portLiteral(int32_t port) {
  // The smallest value has no literal of its own.
  if (port == std::numeric_limits<int32_t>::min()) return "-2147483647 - 1";
  return std::to_string(port);
}

template <typename Map>
std::vector<typename Map::const_pointer> sortedEntries(const Map& map) {
  std::vector<typename Map::const_pointer> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](auto a, auto b) { return a->first < b->first; });
  return entries;
}

// The texts of one table, each distinct text once, and where each lies.
class TextPool {
 public:
  // The span of `text` as a literal of BuiltInSpan.
  std::string span(const std::string& text) {
    auto found = offsets_.find(text);
    if (found == offsets_.end()) {
      found = offsets_.emplace(text, pool_.size()).first;
      pool_ += text;
    }
    return "{" + std::to_string(found->second) + ", " + std::to_string(text.size()) + "}";
  }
  const std::string& pool() const { return pool_; }

 private:
  std::map<std::string, size_t> offsets_;
  std::string pool_;
};

// The pool as string literals of at most 64 bytes each, one to a line
// (adjacent literals are joined, so the lines split nothing).
std::string poolLiteral(const std::string& pool) {
  if (pool.empty()) return "\"\"";
  std::string out;
  for (size_t at = 0; at < pool.size(); at += 64) {
    out += (at == 0 ? "" : "\n    ") + quotedLiteral(pool.substr(at, 64));
  }
  return out;
}

// The text, servings and services arrays of one table, and the table's
// initializer.
std::string formatTable(const std::string& variable, size_t index, const std::string& key,
                        bool parsed, const kdms::DomainConfigData& document,
                        std::string* tableEntry) {
  const std::string textName = variable + "Text" + std::to_string(index);
  const std::string servingsName = variable + "Servings" + std::to_string(index);
  const std::string servicesName = variable + "Services" + std::to_string(index);
  const auto services = sortedEntries(document);
  TextPool texts;
  std::string servingRows;
  std::string serviceRows;
  size_t servingCount = 0;
  for (const auto* service : services) {
    const auto servings = sortedEntries(service->second.servings);
    serviceRows += "    {" + texts.span(service->second.name) + ", " +
                   std::to_string(servingCount) + ", " + std::to_string(servings.size()) +
                   "},\n";
    for (const auto* serving : servings) {
      const kdms::DomainAddress& address = serving->second;
      servingRows += "    {" + texts.span(serving->first) + ", " + texts.span(address.scheme) +
                     ", " + texts.span(address.host) + ", " + texts.span(address.path) + ", " +
                     portLiteral(address.port) + "},\n";
    }
    servingCount += servings.size();
  }

  std::string out;
  out += "const char " + textName + "[] =\n    " + poolLiteral(texts.pool()) + ";\n\n";
  if (servingCount > 0)
    out += "const BuiltInServing " + servingsName + "[] = {\n" + servingRows + "};\n\n";
  if (!services.empty())
    out += "const BuiltInService " + servicesName + "[] = {\n" + serviceRows + "};\n\n";
  *tableEntry = "    {" + textLiteral(key) + ", " + (parsed ? "true" : "false") + ", " + textName +
                ", " + (servingCount > 0 ? servingsName : std::string("nullptr")) + ", " +
                (services.empty() ? std::string("nullptr") : servicesName) + ", " +
                std::to_string(services.size()) + "},\n";
  return out;
}

struct Document {
  std::string key;
  std::string text;  // UTF-8
};

std::string formatSource(const std::vector<Document>& documents, const std::string& variable) {
  std::string arrays;
  std::string tables;
  size_t index = 0;
  for (const Document& document : documents) {
    kdms::DomainConfigData model;
    const bool parsed = kdms::KDomainConfigParser().parseText(document.text, true, model);
    std::string entry;
    arrays += formatTable(variable, index++, document.key, parsed, model, &entry);
    tables += entry;
  }

  std::string out;
  out += "// Generated by builtin_table. Do not edit.\n\n";
  out += "#include \"sources/builtin_table.h\"\n\n";
  out += "namespace kdms {\n\nnamespace {\n\n";
  out += arrays;
  const std::string tablesName = variable + "Entries";
  if (index > 0) out += "const BuiltInTable " + tablesName + "[] = {\n" + tables + "};\n\n";
  out += "}  // namespace\n\n";
  out += "extern const BuiltInTables " + variable + " = {" +
         (index > 0 ? tablesName : std::string("nullptr")) + ", " + std::to_string(index) +
         "};\n\n";
  out += "}  // namespace kdms\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    // The text the built-in source would parse: the compiled-in UTF-16
    // turned into UTF-8. builtInDocuments() is ordered by key.
    std::vector<Document> documents;
    for (const auto& document : kdms::builtInDocuments())
      documents.push_back({document.first, kdms::wideToUtf8(document.second)});
    std::string error;
    if (!generated::writeWholeFile(argv[1], formatSource(documents, "kBuiltInTables"), &error)) {
      std::fprintf(stderr, "builtin_table: %s\n", error.c_str());
      return kOutputError;
    }
    return 0;
  }
  if (argc < 4 || !generated::isIdentifier(argv[2])) {
    std::fprintf(stderr,
                 "usage: builtin_table <output.cpp> [<variable> <key>=<document file>...]\n");
    return kUsageError;
  }
  std::vector<Document> documents;
  for (int i = 3; i < argc; ++i) {
    const std::string argument = argv[i];
    const size_t equals = argument.find('=');
    if (equals == std::string::npos) {
      std::fprintf(stderr, "builtin_table: '%s' is not <key>=<document file>\n", argv[i]);
      return kUsageError;
    }
    Document document{argument.substr(0, equals), std::string()};
    const std::string path = argument.substr(equals + 1);
    if (!filebytes::readFileBytes(path, document.text)) {
      std::fprintf(stderr, "builtin_table: cannot read %s\n", path.c_str());
      return kOutputError;
    }
    documents.push_back(std::move(document));
  }
  std::string error;
  if (!generated::writeWholeFile(argv[1], formatSource(documents, argv[2]), &error)) {
    std::fprintf(stderr, "builtin_table: %s\n", error.c_str());
    return kOutputError;
  }
  return 0;
}
