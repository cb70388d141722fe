#include "commands/options.h"

#include <getopt.h>

#include <cstring>
#include <string>
#include <vector>

namespace cmd {

namespace {

// How a message names an option typed in its short form: "-f", or "--all" for one without.
std::string spelled(const OptionDefinition& def) {
  if (def.short_name != 0) return std::string("-") + def.short_name;
  return std::string("--") + def.long_name;
}

// getopt returns an option's letter, or for a long option only, its id.
int getopt_value(const OptionDefinition& def) {
  return def.short_name != 0 ? static_cast<unsigned char>(def.short_name) : def.id;
}

const OptionDefinition* find_definition(std::span<const OptionDefinition> definitions, int value) {
  for (const OptionDefinition& def : definitions) {
    if (getopt_value(def) == value) return &def;
  }
  return nullptr;
}

// The words as getopt wants them: writable, with the program's name first (getopt permutes
// them). Pointers into its own strings: never copied or moved.
class WritableArgv {
 public:
  explicit WritableArgv(const std::vector<std::string>& args) {
    words_.reserve(args.size() + 1);
    words_.emplace_back("alumnos");
    words_.insert(words_.end(), args.begin(), args.end());
    argv_.reserve(words_.size() + 1);
    for (std::string& w : words_) argv_.push_back(w.data());
    argv_.push_back(nullptr);
  }
  WritableArgv(const WritableArgv&) = delete;
  WritableArgv& operator=(const WritableArgv&) = delete;

  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return argv_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> argv_;
};

// The definitions as getopt_long takes them.
struct GetoptTable {
  std::string shorts;
  std::vector<option> longs;
};

GetoptTable getopt_table(std::span<const OptionDefinition> definitions, bool stop_at_operand) {
  // ':' first: a missing value is told apart from an unknown option; '+': stop at the
  // first operand.
  GetoptTable table{stop_at_operand ? "+:" : ":", {}};
  for (const OptionDefinition& def : definitions) {
    if (def.short_name != 0) {
      table.shorts += def.short_name;
      if (def.takes_value) table.shorts += ':';
    }
    if (def.long_name != nullptr) {
      table.longs.push_back({def.long_name, def.takes_value ? required_argument : no_argument,
                             nullptr, getopt_value(def)});
    }
  }
  table.longs.push_back({nullptr, 0, nullptr, 0});
  return table;
}

bool long_form(const char* word) { return std::strncmp(word, "--", 2) == 0; }

// The message for an option typed as `word` whose value is missing (getopt's ':').
std::string missing_value(std::span<const OptionDefinition> definitions, const char* word) {
  const OptionDefinition* def = find_definition(definitions, optopt);
  std::string message = "la opcion '";
  if (def == nullptr) {
    message += word;
  } else if (long_form(word) && def->long_name != nullptr) {
    message += "--";
    message += def->long_name;
  } else {
    message += spelled(*def);
  }
  message += "' requiere un argumento";
  return message;
}

// The message for `word`, an option getopt refused ('?'): a value given to one that takes
// none, or an option unknown.
std::string refused_option(std::span<const OptionDefinition> definitions, const char* word) {
  const OptionDefinition* def = optopt != 0 ? find_definition(definitions, optopt) : nullptr;
  std::string message;
  if (def != nullptr && long_form(word)) {
    message = "la opcion '--";
    message += def->long_name;
    message += "' no admite argumento";
  } else if (optopt != 0 && !long_form(word)) {
    message = "opcion no valida: '-";
    message += static_cast<char>(optopt);
    message += "'";
  } else {
    std::string name = word;
    const auto equals = name.find('=');
    if (equals != std::string::npos) name.resize(equals);
    message = "opcion no reconocida: '";
    message += name;
    message += "'";
  }
  return message;
}

}  // namespace

ParsedArguments parse_options(const std::vector<std::string>& args,
                              std::span<const OptionDefinition> definitions, bool stop_at_operand) {
  ParsedArguments result;
  WritableArgv words(args);
  const GetoptTable table = getopt_table(definitions, stop_at_operand);
  char** const argv = words.argv();
  opterr = 0;
  optind = 0;  // starts getopt afresh, also after an earlier parse in this process
  for (;;) {
    const int c =
        getopt_long(words.argc(), argv, table.shorts.c_str(), table.longs.data(), nullptr);
    if (c == -1) break;
    const char* word = argv[optind - 1];
    if (c == ':' || c == '?') {
      result.error =
          c == ':' ? missing_value(definitions, word) : refused_option(definitions, word);
      return result;
    }
    const OptionDefinition* def = find_definition(definitions, c);
    if (def == nullptr) continue;  // not given by getopt for options outside definitions
    result.options.push_back({def->id, optarg != nullptr ? std::string(optarg) : std::string()});
  }
  for (int i = optind; i < words.argc(); ++i) result.operands.emplace_back(argv[i]);
  result.ok = true;
  return result;
}

}  // namespace cmd
