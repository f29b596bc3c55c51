#include "tools/domainctl/settings_command.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <system_error>

#include "platform/paths/install_paths.h"
#include "platform/text/text_convert.h"
#include "platform/win32/win32.h"
#include "tools/domainctl/call_errors.h"
#include "tools/domainctl/command_files.h"
#include "tools/domainctl/command_options.h"
#include "tools/domainctl/shown_path.h"
#include "tools/file_bytes/file_bytes.h"

namespace domainctl {

const char kSettingsUsage[] =
    "  domainctl settings set SECTION NAME VALUE\n"
    "                                  set values.SECTION.NAME of the program folder's\n"
    "                                  optionhub.json to the text VALUE\n"
    "  domainctl settings unset SECTION NAME\n"
    "                                  remove that value\n"
    "  domainctl settings switch KEY on|off\n"
    "                                  turn switches.KEY on or off\n"
    "  domainctl settings path         print the settings file the program folder reads\n"
    "                                  (the rest of the file is kept; programs read it\n"
    "                                  when they start)\n";

namespace {

namespace fs = std::filesystem;

// The file a program of the folder reads: the folder's optionhub.json, or
// what its link names. Empty when no program folder is known.
fs::path settingsFile() {
  const WString folder = kdms::findInstallRoot();
  if (folder.empty()) return fs::path();
  fs::path path = systemPath(kdms::wideToUtf8(folder) + "\\optionhub.json");
  std::error_code error;
  for (int links = 0; links < 8 && fs::is_symlink(fs::symlink_status(path, error)); ++links) {
    const fs::path target = fs::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path.lexically_normal();
}

// Line and column (from 1) of `offset` in `text`.
std::string placeIn(const std::string& text, size_t offset) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The settings as they stand; a missing file is no settings yet. False,
// with `why`, for a file that cannot be read or parsed.
bool readSettings(const fs::path& path, Json::Value& root, std::string& why) {
  std::error_code error;
  if (!fs::exists(path, error)) {
    root = Json::Value(Json::objectValue);
    return true;
  }
  std::string text;
  if (!filebytes::readFileBytes(path.u8string(), text)) {
    why = "cannot be read; run this as a user who may read it";
    return false;
  }
  Json::Reader reader;
  if (!reader.parse(text, root, true)) {
    const auto errors = reader.getStructuredErrors();
    const std::string message = errors.empty() ? std::string("not JSON") : errors.front().message;
    const size_t offset = errors.empty() ? 0 : static_cast<size_t>(errors.front().offset_start);
    why = "does not parse (" + placeIn(text, offset) + ": " + message +
          "); mend it, or copy the shipped settings over it";
    return false;
  }
  if (!root.isObject()) {
    why = "holds no JSON object; copy the shipped settings over it";
    return false;
  }
  return true;
}

// Replaces the file whole: a new file beside it, with its permissions,
// renamed over it.
bool writeSettings(const fs::path& path, const Json::Value& root, std::string& why) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  const std::string text = Json::writeString(builder, root) + "\n";
  fs::path temp = path;
  temp += ".domainctl-" + std::to_string(GetCurrentProcessId());
  std::error_code error;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (out.fail()) {
      fs::remove(temp, error);
      why = "cannot be written; run this as a user who may write in its folder";
      return false;
    }
  }
  const fs::file_status old = fs::status(path, error);
  if (!error && fs::exists(old)) fs::permissions(temp, old.permissions(), error);
  fs::rename(temp, path, error);
  if (error) {
    fs::remove(temp, error);
    why = "cannot be replaced; run this as a user who may write in its folder";
    return false;
  }
  return true;
}

// The object `root[name]`, made when missing; null when it is no object.
Json::Value* objectMember(Json::Value& root, const char* name) {
  if (!root.isMember(name)) root[name] = Json::Value(Json::objectValue);
  Json::Value& member = root[name];
  return member.isObject() ? &member : nullptr;
}

int edit(const Args& args, std::ostream& out, std::ostream& err) {
  const std::string& action = args[0];
  const fs::path path = settingsFile();
  if (path.empty())
    return failure(err, "no program folder is known; run the program folder's domainctl (beside "
                        "brq.dll), or register InstallRoot");
  const std::string shown = "'" + path.u8string() + "'";
  if (action == "path") {
    out << path.u8string() << '\n';
    return 0;
  }
  Json::Value root;
  std::string why;
  if (!readSettings(path, root, why)) return failure(err, shown + " " + why);

  std::string done;
  if (action == "switch") {
    Json::Value* switches = objectMember(root, "switches");
    if (!switches) return failure(err, shown + ": its \"switches\" is no object; mend the file");
    (*switches)[args[1]] = args[2] == "on";
    done = "switches." + args[1] + " is " + args[2];
  } else {
    Json::Value* values = objectMember(root, "values");
    if (!values) return failure(err, shown + ": its \"values\" is no object; mend the file");
    const std::string& section = args[1];
    const std::string& name = args[2];
    if (action == "set") {
      Json::Value* names = objectMember(*values, section.c_str());
      if (!names)
        return failure(err, shown + ": values." + section + " is no object; mend the file");
      (*names)[name] = args[3];
      done = "values." + section + "." + name + " is set";
    } else {
      Json::Value* names = values->isMember(section) ? objectMember(*values, section.c_str())
                                                     : nullptr;
      if (!names || !names->isMember(name)) {
        out << "values." << section << "." << name << " is not set in " << path.u8string() << '\n';
        return 0;
      }
      names->removeMember(name);
      if (names->empty()) values->removeMember(section);
      done = "values." + section + "." + name + " is removed";
    }
  }
  if (!writeSettings(path, root, why)) return failure(err, shown + " " + why);
  out << done << " in " << path.u8string() << '\n';
  return 0;
}

}  // namespace

int settingsCommand(const Args& args, std::ostream& out, std::ostream& err) {
  if (asksForHelp(args)) return showUsage(out, kSettingsUsage);
  Args words;
  std::string why;
  if (OptionParser().parse(args, words, why) != OptionParser::Result::kRead)
    return wrongCall(err, why, kSettingsUsage);
  if (words.empty()) return wrongCall(err, "settings takes set, unset, switch or path", kSettingsUsage);
  const std::string& action = words[0];
  size_t count = 0;
  if (action == "set") count = 4;
  else if (action == "unset" || action == "switch") count = 3;
  else if (action == "path") count = 1;
  else return wrongCall(err, "unknown settings action '" + action + "'", kSettingsUsage);
  if (words.size() != count) {
    const char* takes = action == "set"      ? "settings set takes SECTION NAME VALUE"
                        : action == "unset"  ? "settings unset takes SECTION NAME"
                        : action == "switch" ? "settings switch takes KEY on|off"
                                             : "settings path takes no arguments";
    return wrongCall(err, takes, kSettingsUsage);
  }
  if (action == "switch" && words[2] != "on" && words[2] != "off")
    return wrongCall(err, "a switch is 'on' or 'off', not '" + words[2] + "'", kSettingsUsage);
  for (size_t i = 1; i < words.size(); ++i)
    if (words[i].empty() && !(action == "set" && i == 3))
      return wrongCall(err, "a section, name or key is never empty", kSettingsUsage);
  try {
    return edit(words, out, err);
  } catch (const std::exception&) {
    return failure(err, "the settings could not be edited; check the file and its folder");
  }
}

}  // namespace domainctl
