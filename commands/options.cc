#include "commands/options.h"

#include <getopt.h>

#include <cstring>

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

const OptionDefinition* find_definition(std::span<const OptionDefinition> definitions,
                                        int value) {
  for (const OptionDefinition& def : definitions) {
    if (getopt_value(def) == value) return &def;
  }
  return nullptr;
}

}  // namespace

ParsedArguments parse_options(const std::vector<std::string>& args,
                              std::span<const OptionDefinition> definitions,
                              bool stop_at_operand) {
  ParsedArguments result;

  // getopt wants a writable argv with the program's name first, and permutes it.
  std::vector<std::string> words;
  words.reserve(args.size() + 1);
  words.emplace_back("alumnos");
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // ':' first: a missing value is told apart from an unknown option; '+': stop at the
  // first operand.
  std::string shorts = stop_at_operand ? "+:" : ":";
  std::vector<option> longs;
  for (const OptionDefinition& def : definitions) {
    if (def.short_name != 0) {
      shorts += def.short_name;
      if (def.takes_value) shorts += ':';
    }
    if (def.long_name != nullptr) {
      longs.push_back({def.long_name, def.takes_value ? required_argument : no_argument, nullptr,
                       getopt_value(def)});
    }
  }
  longs.push_back({nullptr, 0, nullptr, 0});

  const int argc = static_cast<int>(words.size());
  opterr = 0;
  optind = 0;  // starts getopt afresh, also after an earlier parse in this process
  for (;;) {
    const int c = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), nullptr);
    if (c == -1) break;
    const char* word = argv[optind - 1];
    if (c == ':') {
      const OptionDefinition* def = find_definition(definitions, optopt);
      const bool long_form = std::strncmp(word, "--", 2) == 0;
      std::string name = word;
      if (def != nullptr) {
        name = long_form && def->long_name != nullptr ? std::string("--") + def->long_name
                                                      : spelled(*def);
      }
      result.error = "la opcion '" + name + "' requiere un argumento";
      return result;
    }
    if (c == '?') {
      const OptionDefinition* def = optopt != 0 ? find_definition(definitions, optopt) : nullptr;
      if (def != nullptr && std::strncmp(word, "--", 2) == 0) {
        result.error = "la opcion '--" + std::string(def->long_name) + "' no admite argumento";
      } else if (optopt != 0 && std::strncmp(word, "--", 2) != 0) {
        result.error = std::string("opcion no valida: '-") + static_cast<char>(optopt) + "'";
      } else {
        std::string name = word;
        const auto equals = name.find('=');
        if (equals != std::string::npos) name.resize(equals);
        result.error = "opcion no reconocida: '" + name + "'";
      }
      return result;
    }
    const OptionDefinition* def = find_definition(definitions, c);
    if (def == nullptr) continue;  // not given by getopt for options outside definitions
    result.options.push_back({def->id, optarg != nullptr ? std::string(optarg) : std::string()});
  }
  for (int i = optind; i < argc; ++i) result.operands.emplace_back(argv[i]);
  result.ok = true;
  return result;
}

}  // namespace cmd
