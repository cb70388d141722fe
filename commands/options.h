// Reading options and operands with getopt_long, in the ways of Unix tools (long options
// may be abbreviated, `--name=value` or `--name value`, `--` ends the options), with the
// program's own messages in Spanish in place of getopt's.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace cmd {

struct OptionDefinition {
  const char* long_name;  // "format" for --format; nullptr for a short option only
  char short_name;        // 'f' for -f; 0 for a long option only
  bool takes_value;
  int id;  // what parse_options reports for it; 256 and up for a long
           // option without a short form
};

struct ParsedOption {
  int id;
  std::string value;  // "" for an option that takes none
};

struct ParsedArguments {
  bool ok = false;
  std::string error;                  // when !ok: the one-line message for usage_error
  std::vector<ParsedOption> options;  // in the order given
  std::vector<std::string> operands;  // the rest, in order
};

// Parses `args` (the words after the program's or the command's name). With
// stop_at_operand, options end at the first operand, which is kept with everything after
// it as operands (the command's name and its own words); otherwise options and operands
// may come in any order.
ParsedArguments parse_options(const std::vector<std::string>& args,
                              std::span<const OptionDefinition> definitions, bool stop_at_operand);

}  // namespace cmd
