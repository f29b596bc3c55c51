// Reading a command's words: the options it names, and the other words in
// order. A command names its options once and reads; the first wrong word
// ends the reading with the message for it, as a person fixes one thing at
// a time.
//
//   OptionParser options;
//   options.flag("--local", local).value("--content", file, haveFile, "--content takes one file");
//   int code;
//   if (!options.readCall(args, words, kUsage, out, err, code)) return code;
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "tools/domainctl/commands.h"

namespace domainctl {

// Whether any word is "--help" or "-h", even one an option would take as
// its value: the commands that look before reading show their help then.
bool asksForHelp(const Args& args);

class OptionParser {
 public:
  // Which words that name no option of the command are unknown options;
  // the others are words.
  enum class Dashes {
    kAny,        // every word starting with "-", "-" itself too
    kNotAlone,   // every word starting with "-" but "-" itself (standard input)
    kDoubleDash  // only "--" and more: the words may start with one "-"
  };

  enum class Result {
    kRead,  // every word read
    kHelp,  // "--help" or "-h" met where an option may stand
    kWrong  // a wrong word met; the reason is in `why`
  };

  // Takes the word after an option as its value, or refuses it: false, and
  // `why` set when the option's own message does not say enough.
  using Accept = std::function<bool(const std::string& word, std::string& why)>;

  explicit OptionParser(Dashes dashes = Dashes::kNotAlone) : dashes_(dashes) {}

  // An option alone; `given` becomes true when it is there, as often as it
  // is repeated.
  OptionParser& flag(const std::string& name, bool& given);

  // An option taking the next word as its value, at most once: `value`
  // holds the word and `given` becomes true. The call is wrong with
  // `wrong` when no word follows, when `accept` refuses the word (unless it
  // says why itself) and when the option comes again (`twice`, when not
  // empty, says so instead).
  OptionParser& value(const std::string& name, std::string& value, bool& given,
                      std::string wrong, Accept accept = nullptr, std::string twice = {});

  // Words past the first `most` make the call wrong with `why` as they come.
  OptionParser& atMostWords(size_t most, std::string why);
  // An empty word makes the call wrong with `why`.
  OptionParser& refuseEmptyWords(std::string why);

  // Reads `args` left to right into the variables named above (which must
  // outlive it) and `words`. Stops at the first help word or wrong word.
  Result parse(const Args& args, Args& words, std::string& why) const;

  // parse(), answering what ends the call before the command runs: the
  // usage on `out` for help (exit code 0), the reason and the usage on
  // `err` for a wrong word (exit code 2). True when the command goes on.
  bool readCall(const Args& args, Args& words, const char* usage, std::ostream& out,
                std::ostream& err, int& exitCode) const;

  // Refuses an empty value.
  static bool nonEmpty(const std::string& word, std::string& why);

 private:
  struct Option {
    std::string name;
    bool* given = nullptr;
    std::string* value = nullptr;  // null for a flag
    std::string wrong;
    Accept accept;
    std::string twice;
  };

  bool looksLikeOption(const std::string& word) const;

  Dashes dashes_;
  std::vector<Option> options_;
  size_t mostWords_ = static_cast<size_t>(-1);
  std::string tooManyWords_;
  std::string emptyWord_;
};

}  // namespace domainctl
