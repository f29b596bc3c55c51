#include "tools/domainctl/command_options.h"

#include <utility>

#include "tools/domainctl/call_errors.h"

namespace domainctl {

bool asksForHelp(const Args& args) {
  for (const std::string& arg : args)
    if (arg == "--help" || arg == "-h") return true;
  return false;
}

OptionParser& OptionParser::flag(const std::string& name, bool& given) {
  Option option;
  option.name = name;
  option.given = &given;
  options_.push_back(std::move(option));
  return *this;
}

OptionParser& OptionParser::value(const std::string& name, std::string& value, bool& given,
                                  std::string wrong, Accept accept, std::string twice) {
  Option option;
  option.name = name;
  option.given = &given;
  option.value = &value;
  option.wrong = std::move(wrong);
  option.accept = std::move(accept);
  option.twice = std::move(twice);
  options_.push_back(std::move(option));
  return *this;
}

OptionParser& OptionParser::atMostWords(size_t most, std::string why) {
  mostWords_ = most;
  tooManyWords_ = std::move(why);
  return *this;
}

OptionParser& OptionParser::refuseEmptyWords(std::string why) {
  emptyWord_ = std::move(why);
  return *this;
}

bool OptionParser::nonEmpty(const std::string& word, std::string&) { return !word.empty(); }

bool OptionParser::looksLikeOption(const std::string& word) const {
  switch (dashes_) {
    case Dashes::kAny:
      return !word.empty() && word[0] == '-';
    case Dashes::kNotAlone:
      return word.size() > 1 && word[0] == '-';
    case Dashes::kDoubleDash:
      return word.size() > 2 && word.compare(0, 2, "--") == 0;
  }
  return false;
}

OptionParser::Result OptionParser::parse(const Args& args, Args& words, std::string& why) const {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--help" || word == "-h") return Result::kHelp;
    const Option* option = nullptr;
    for (const Option& candidate : options_)
      if (candidate.name == word) option = &candidate;
    if (option != nullptr && option->value == nullptr) {
      *option->given = true;
    } else if (option != nullptr) {
      if (i + 1 >= args.size()) {
        why = option->wrong;
        return Result::kWrong;
      }
      if (*option->given) {
        why = option->twice.empty() ? option->wrong : option->twice;
        return Result::kWrong;
      }
      const std::string& taken = args[++i];
      std::string refused;
      if (option->accept && !option->accept(taken, refused)) {
        why = refused.empty() ? option->wrong : refused;
        return Result::kWrong;
      }
      *option->value = taken;
      *option->given = true;
    } else if (looksLikeOption(word)) {
      why = "unknown option '" + word + "'";
      return Result::kWrong;
    } else if (word.empty() && !emptyWord_.empty()) {
      why = emptyWord_;
      return Result::kWrong;
    } else if (words.size() >= mostWords_) {
      why = tooManyWords_;
      return Result::kWrong;
    } else {
      words.push_back(word);
    }
  }
  return Result::kRead;
}

bool OptionParser::readCall(const Args& args, Args& words, const char* usage, std::ostream& out,
                            std::ostream& err, int& exitCode) const {
  std::string why;
  switch (parse(args, words, why)) {
    case Result::kRead:
      return true;
    case Result::kHelp:
      exitCode = showUsage(out, usage);
      return false;
    case Result::kWrong:
      break;
  }
  exitCode = wrongCall(err, why, usage);
  return false;
}

}  // namespace domainctl
