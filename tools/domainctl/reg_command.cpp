#include "tools/domainctl/reg_command.h"

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/handles/reg_key.h"
#include "platform/text/text_convert.h"
#include "platform/win32/win32.h"
#include "tools/domainctl/call_errors.h"
#include "tools/domainctl/command_options.h"

namespace domainctl {
namespace {

const char kRegUsage[] =
    "  domainctl reg set HKCU|HKLM KEY NAME DATA [--type REG_SZ|REG_EXPAND_SZ|REG_DWORD]\n"
    "                    [--view 64|32]\n"
    "                                  store a value (REG_SZ by default); KEY uses \"\\\"\n"
    "  domainctl reg get HKCU|HKLM KEY NAME [--view 64|32]\n"
    "                                  print a value's data (exit 1 when absent)\n"
    "  domainctl reg delete HKCU|HKLM KEY [NAME] [--view 64|32]\n"
    "                                  remove a value, or a key with all below it\n"
    "  domainctl reg list HKCU|HKLM KEY [--view 64|32]\n"
    "                                  print a key's subkeys (ending in \"\\\") and values\n"
    "                                  (name, type and data, separated by tabs)\n"
    "                                  HKCU is the store of the user running the command\n";

// One parsed command line, filled by parse and only read afterwards. The defaults stand for
// options that were not given.
struct Call {
  std::string action;
  HKEY root = nullptr;
  std::string rootName;
  std::string key;
  std::vector<std::string> words;  // NAME, DATA
  DWORD type = REG_SZ;
  // Tells an explicit "--type REG_SZ" from the default, so that parse can refuse a repeated
  // --type, or one given to another action.
  bool typeGiven = false;
  // Combined by OR into the access rights of each open, so 0 asks for no particular view.
  REGSAM view = 0;
};

const char* typeName(DWORD type) {
  switch (type) {
    case REG_SZ:
      return "REG_SZ";
    case REG_EXPAND_SZ:
      return "REG_EXPAND_SZ";
    case REG_DWORD:
      return "REG_DWORD";
    case REG_BINARY:
      return "REG_BINARY";
    case REG_MULTI_SZ:
      return "REG_MULTI_SZ";
    case REG_QWORD:
      return "REG_QWORD";
    default:
      return "REG_NONE";
  }
}

// Only the two common codes get words; others show their number, so 87 gives "error 87".
std::string failure(LSTATUS status) {
  switch (status) {
    case ERROR_FILE_NOT_FOUND:
      return "not found";
    case ERROR_ACCESS_DENIED:
      return "access denied";
    default:
      return "error " + std::to_string(status);
  }
}

// Data as text: texts up to their terminator, a REG_DWORD in decimal,
// anything else as hexadecimal bytes.
std::string dataText(DWORD type, const std::vector<BYTE>& data) {
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    WString text;
    // Two bytes make one unit, low byte first, and an odd byte at the end is ignored. The bytes 41
    // 00 42 00 00 00 give "AB".
    for (size_t at = 0; at + 1 < data.size(); at += 2) {
      WCHAR unit = static_cast<WCHAR>(data[at] | (data[at + 1] << 8));
      if (unit == 0) break;
      text.push_back(unit);
    }
    return kdms::wideToUtf8Counted(text);
  }
  // A REG_DWORD that is not four bytes long falls through to the hexadecimal form.
  if (type == REG_DWORD && data.size() == 4) {
    // Each byte is widened before its shift, since a BYTE would be promoted to a signed int that a
    // shift by 24 can overflow. The bytes 10 01 00 00 give 16 + 256 = 272.
    const DWORD value = static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8 |
                        static_cast<DWORD>(data[2]) << 16 | static_cast<DWORD>(data[3]) << 24;
    return std::to_string(value);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (BYTE byte : data) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0x0f];
  }
  return hex;
}

// Reads the arguments after "reg": action, root, key, words and options.
bool parse(const Args& args, Call* call, std::string* why) {
  const auto type = [call](const std::string& word, std::string& refused) {
    if (word == "REG_SZ") {
      call->type = REG_SZ;
    } else if (word == "REG_EXPAND_SZ") {
      call->type = REG_EXPAND_SZ;
    } else if (word == "REG_DWORD") {
      call->type = REG_DWORD;
    } else {
      refused = "unknown type '" + word + "'";
      return false;
    }
    return true;
  };
  const auto view = [call](const std::string& word, std::string& refused) {
    if (word == "64") {
      call->view = KEY_WOW64_64KEY;
    } else if (word == "32") {
      call->view = KEY_WOW64_32KEY;
    } else {
      refused = "--view takes 64 or 32";
      return false;
    }
    return true;
  };
  std::string typeText, viewText;
  bool viewGiven = false;
  Args positional;
  // Data and value names may start with one "-".
  if (OptionParser(OptionParser::Dashes::kDoubleDash)
          .value("--type", typeText, call->typeGiven, "--type takes a value", type,
                 "--type is given twice")
          .value("--view", viewText, viewGiven, "--view takes a value", view,
                 "--view is given twice")
          .parse(args, positional, *why) != OptionParser::Result::kRead)
    return false;
  if (positional.empty()) {
    *why = "reg takes set, get, delete or list";
    return false;
  }
  call->action = positional[0];
  struct Shape {
    const char* action;
    size_t least, most;  // words after the key
  };
  static const Shape kShapes[] = {{"set", 2, 2}, {"get", 1, 1}, {"delete", 0, 1}, {"list", 0, 0}};
  const Shape* shape = nullptr;
  for (const Shape& candidate : kShapes)
    if (call->action == candidate.action) shape = &candidate;
  if (shape == nullptr) {
    *why = "unknown reg action '" + call->action + "'";
    return false;
  }
  if (positional.size() < 3 + shape->least || positional.size() > 3 + shape->most) {
    *why = "wrong number of arguments for reg " + call->action;
    return false;
  }
  if (call->typeGiven && call->action != "set") {
    *why = "--type is for reg set only";
    return false;
  }
  call->rootName = positional[1];
  if (call->rootName == "HKCU") {
    call->root = HKEY_CURRENT_USER;
  } else if (call->rootName == "HKLM") {
    call->root = HKEY_LOCAL_MACHINE;
  } else {
    *why = "the root is HKCU or HKLM, not '" + call->rootName + "'";
    return false;
  }
  call->key = positional[2];
  if (call->key.empty()) {
    *why = "KEY must not be empty";
    return false;
  }
  call->words.assign(positional.begin() + 3, positional.end());
  return true;
}

// The bytes a value of `type` is stored as: texts in UTF-16LE with their
// terminator, a REG_DWORD as four little-endian bytes.
bool encode(DWORD type, const std::string& text, std::vector<BYTE>* data) {
  data->clear();
  if (type == REG_DWORD) {
    // strtoull would take these: it skips leading blanks, accepts a sign and turns "-1" into a
    // huge number, and empty text would pass as 0.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    char* end = nullptr;
    // Base 0 lets the prefix decide: "16" and "0x10" both give 16, while "010" is octal and gives
    // 8.
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    // The first test refuses trailing characters, as in "12ab", the second anything above 32 bits,
    // such as 4294967296. Overflow in strtoull yields its largest value, which the second test
    // catches too.
    if (*end != '\0' || value > 0xFFFFFFFFull) return false;
    // Lowest byte first: 272 is 0x110 and becomes 10 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
      data->push_back(static_cast<BYTE>((value >> shift) & 0xff));
    return true;
  }
  WString wide = kdms::utf8ToWide(text);
  // Nothing converted from text that is not empty counts as a failed conversion. Empty text is
  // valid and is stored as its terminator alone, two bytes.
  if (wide.empty() && !text.empty()) return false;
  wide.push_back(0);
  for (WCHAR unit : wide) {
    data->push_back(static_cast<BYTE>(unit & 0xff));
    data->push_back(static_cast<BYTE>(unit >> 8));
  }
  return true;
}

std::string where(const Call& call) { return call.rootName + "\\" + call.key; }

int set(const Call& call, std::ostream& err) {
  std::vector<BYTE> data;
  // Encoding comes before the key is created, so unusable DATA leaves the registry untouched.
  if (!encode(call.type, call.words[1], &data)) {
    err << "domainctl: '" << call.words[1] << "' is not data of type " << typeName(call.type)
        << "\nusage:\n"
        << kRegUsage;
    return 2;
  }
  kdms::RegKey key;
  LSTATUS status = key.create(call.root, kdms::utf8ToWide(call.key).c_str(), KEY_SET_VALUE | call.view);
  // The write reuses `status`, so one branch reports a failure of either step.
  if (status == ERROR_SUCCESS)
    status = RegSetValueExW(key.get(), kdms::utf8ToWide(call.words[0]).c_str(), 0, call.type, data.data(),
                            static_cast<DWORD>(data.size()));
  if (status != ERROR_SUCCESS) {
    err << "domainctl: cannot write " << where(call) << ": " << failure(status)
        << "; check that you may write that hive (DOMAINSVC_REGISTRY_DIR)\n";
    return 1;
  }
  return 0;
}

// Reads a whole value: its type and bytes.
LSTATUS readValue(HKEY key, const WString& name, DWORD* type, std::vector<BYTE>* data) {
  // The first query asks only for the size, the second fetches the bytes. Another process may
  // change the value in between, so a value that grew is asked for again with a fresh size.
  for (;;) {
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, type, nullptr, &size);
    if (status != ERROR_SUCCESS) return status;
    data->assign(size, 0);
    status = RegQueryValueExW(key, name.c_str(), nullptr, type, size ? data->data() : nullptr,
                              &size);
    if (status == ERROR_MORE_DATA) continue;  // it grew in between
    // If the value shrank in between, this drops the unused tail of the buffer.
    if (status == ERROR_SUCCESS) data->resize(size);
    return status;
  }
}

int get(const Call& call, std::ostream& out, std::ostream& err) {
  kdms::RegKey key;
  LSTATUS status =
      key.open(call.root, kdms::utf8ToWide(call.key).c_str(), KEY_QUERY_VALUE | call.view);
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  // The value is read only once the key is open. A missing key and a missing value end in the same
  // message.
  if (status == ERROR_SUCCESS) status = readValue(key.get(), kdms::utf8ToWide(call.words[0]), &type, &data);
  if (status != ERROR_SUCCESS) {
    err << "domainctl: no value '" << call.words[0] << "' in " << where(call) << ": "
        << failure(status) << "; 'domainctl reg list' shows what is there\n";
    return 1;
  }
  out << dataText(type, data) << '\n';
  return 0;
}

// Gathers the names completely before returning. deleteTree depends on this, as deleting during an
// enumeration by index would shift the entries still to come.
std::vector<WString> subkeysOf(HKEY key) {
  std::vector<WString> names;
  for (DWORD index = 0;; ++index) {
    // A key name has at most 255 characters, so 256 leaves room for the terminator.
    std::vector<WCHAR> name(256, 0);
    DWORD size = static_cast<DWORD>(name.size());
    const LSTATUS status =
        RegEnumKeyExW(key, index, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) break;
    // On return `size` counts the characters without the terminator, so the name is built from
    // exactly that many.
    names.emplace_back(name.data(), size);
  }
  return names;
}

// Removes `path` and everything below it.
LSTATUS deleteTree(HKEY root, const WString& path, REGSAM view) {
  {
    // The inner block ends the life of `key` before the key itself is deleted below.
    kdms::RegKey key;
    LSTATUS status = key.open(root, path.c_str(), KEY_READ | view);
    if (status != ERROR_SUCCESS) return status;
    // RegDeleteKeyExW refuses a key that still has subkeys, so the deepest go first: for "A"
    // holding "B", "A\B" is removed before "A".
    for (const WString& name : subkeysOf(key.get())) {
      WString below = path;
      below.push_back('\\');
      below += name;
      status = deleteTree(root, below, view);
      // The first failure ends the whole removal, and what was deleted before it stays deleted.
      if (status != ERROR_SUCCESS) return status;
    }
  }
  // Uses the same view as the open above, so that the key removed is the one whose subkeys were
  // listed.
  return RegDeleteKeyExW(root, path.c_str(), view, 0);
}

int remove(const Call& call, std::ostream& err) {
  LSTATUS status = ERROR_SUCCESS;
  // Without NAME the key goes with everything below it; with NAME only that value goes and the key
  // stays.
  if (call.words.empty()) {
    status = deleteTree(call.root, kdms::utf8ToWide(call.key), call.view);
  } else {
    kdms::RegKey key;
    status =
        key.open(call.root, kdms::utf8ToWide(call.key).c_str(), KEY_SET_VALUE | call.view);
    if (status == ERROR_SUCCESS) status = RegDeleteValueW(key.get(), kdms::utf8ToWide(call.words[0]).c_str());
  }
  if (status != ERROR_SUCCESS) {
    err << "domainctl: cannot delete "
        << (call.words.empty() ? "" : "value '" + call.words[0] + "' in ") << where(call) << ": "
        << failure(status) << "; 'domainctl reg list' shows what is there\n";
    return 1;
  }
  return 0;
}

int list(const Call& call, std::ostream& out, std::ostream& err) {
  kdms::RegKey key;
  const LSTATUS status =
      key.open(call.root, kdms::utf8ToWide(call.key).c_str(), KEY_READ | call.view);
  if (status != ERROR_SUCCESS) {
    err << "domainctl: no key " << where(call) << ": " << failure(status)
        << "; 'domainctl reg list' on its parent shows what is there\n";
    return 1;
  }
  for (const WString& name : subkeysOf(key.get())) out << kdms::wideToUtf8Counted(name) << "\\\n";
  for (DWORD index = 0;; ++index) {
    // A value name has at most 16383 characters, so this size holds it with its terminator.
    std::vector<WCHAR> name(16384, 0);
    DWORD nameSize = static_cast<DWORD>(name.size());
    DWORD type = REG_NONE;
    // Only name and type are asked for here; readValue fetches the data, as it copes with a size
    // that changes.
    if (RegEnumValueW(key.get(), index, name.data(), &nameSize, nullptr, &type, nullptr,
                      nullptr) != ERROR_SUCCESS)
      break;
    const WString valueName(name.data(), nameSize);
    std::vector<BYTE> data;
    // A value that cannot be read, for instance because it has just been deleted, is left out and
    // the listing goes on.
    if (readValue(key.get(), valueName, &type, &data) != ERROR_SUCCESS) continue;
    out << kdms::wideToUtf8Counted(valueName) << '\t' << typeName(type) << '\t' << dataText(type, data) << '\n';
  }
  return 0;
}

}  // namespace

// Gives other files the text, since kRegUsage is local to this one.
const char* regUsage() { return kRegUsage; }

int regCommand(const Args& args, std::ostream& out, std::ostream& err) {
  if (asksForHelp(args)) return showUsage(out, kRegUsage);
  Call call;
  std::string why;
  if (!parse(args, &call, &why)) return wrongCall(err, why, kRegUsage);
  if (call.action == "set") return set(call, err);
  if (call.action == "get") return get(call, out, err);
  if (call.action == "delete") return remove(call, err);
  return list(call, out, err);
}

}  // namespace domainctl
