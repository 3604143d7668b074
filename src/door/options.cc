/*
 * Reads the command line into a CommandLine and builds the help text. parseCommandLine walks the
 * arguments with one index, which valueOf moves on when an option's value is the next argument;
 * the first argument that is no option ends the walk, and everything from there goes to rest. An
 * error returns at once with its message, leaving rest unfilled. The help text takes its drop-file
 * names from the format table, so a new kind shows up there by itself.
 */
#include "door/options.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "door/drop_file.h"
#include "run/text.h"

namespace wishlizt {

namespace {

// "--name=value" or "--name value"; nullopt when the argument is another option.
std::optional<std::string> valueOf(std::string_view name, const std::vector<std::string>& args, size_t& i,
                                   bool& missing) {
  const std::string_view arg = args[i];
  if (arg == name) {
    // The empty string, unlike nullopt, stops the caller's chain of tests at this option, and
    // missing tells it from a real empty value.
    if (i + 1 >= args.size()) {
      missing = true;
      return std::string();
    }
    // Moves the caller's index too, so the loop steps past the value. The next argument is taken
    // whatever it looks like: "--log --help" logs to a file named "--help".
    return args[++i];
  }
  // The length test comes first so that arg[name.size()] exists. Asking for '=' keeps "--logfile"
  // from passing as "--log"; "--log=" gives an empty value.
  if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
    return std::string(arg.substr(name.size() + 1));
  }
  return std::nullopt;
}

// Every name --charset takes, upper-cased.
struct CharsetName {
  std::string_view name;
  Charset set;
};
// Names must be in upper case here, since charsetNamed compares them with an upper-cased value.
constexpr CharsetName kCharsetNames[] = {
    {"CP437", Charset::Cp437}, {"IBM437", Charset::Cp437}, {"UTF8", Charset::Utf8},
    {"UTF-8", Charset::Utf8},  {"AUTO", Charset::Auto},
};

}  // namespace

Charset charsetNamed(std::string_view value, bool& known) {
  const Text v = upperCased(value);
  for (const CharsetName& n : kCharsetNames) {
    if (v == n.name) {
      known = true;
      return n.set;
    }
  }
  known = false;
  return Charset::Cp437;
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      ++i;
      break;
    }
    // An empty argument or a lone "-" counts as an operand. In "DOOR.SYS --check" both words go to
    // rest and the check is not seen.
    if (arg.size() < 2 || arg[0] != '-') break;
    bool missing = false;
    if (arg == "--help") {
      line.action = CommandLine::Action::Help;
    } else if (arg == "--version") {
      line.action = CommandLine::Action::Version;
    } else if (arg == "--check") {
      // Help and version outrank a check in either order: "--check --help" and "--help --check"
      // both end as Help.
      if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::Check;
    } else if (arg == "--sysop-shell") {
      line.options.sysopShell = true;
    } else if (auto set = valueOf("--charset", args, i, missing)) {
      bool known = false;
      line.options.charset = charsetNamed(*set, known);
      // Set on every --charset, so a later good value clears the note an earlier bad one left.
      line.options.unknownCharset = known ? std::nullopt : std::optional<std::string>(*set);
    } else if (auto file = valueOf("--log", args, i, missing)) {
      line.options.logFile = *file;
    } else if (auto node = valueOf("--node", args, i, missing)) {
      line.options.node = *node;
    } else {
      line.action = CommandLine::Action::Error;
      line.error = "unknown option " + arg;
      return line;
    }
    if (missing) {
      line.action = CommandLine::Action::Error;
      line.error = "option " + arg + " needs a value";
      return line;
    }
  }
  line.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return line;
}

namespace {

// The kinds' names, filled to the width of a terminal.
std::string dropFileNames() {
  constexpr size_t kWidth = 80;
  std::string text, line = "Drop files, told by name:";
  const auto formats = dropFileFormats();
  for (size_t i = 0; i < formats.size(); ++i) {
    const std::string word = std::string(formats[i].namePattern) + (i + 1 < formats.size() ? "," : ".");
    // The 1 is the blank before the word; the newline is not counted in the 80.
    if (line.size() + 1 + word.size() > kWidth) {
      text += line + "\n";
      line = word;
    } else {
      line += " " + word;
    }
  }
  return text + line + "\n";
}

// Words filled into lines of a terminal's width, each ended by a newline.
std::string wrapped(std::string_view paragraph) {
  constexpr size_t kWidth = 80;
  std::string out, line;
  while (!paragraph.empty()) {
    const size_t end = std::min(paragraph.find(' '), paragraph.size());
    const std::string_view word = paragraph.substr(0, end);
    // The last word has no blank after it, so end + 1 would run past the end; the min keeps
    // remove_prefix in range.
    paragraph.remove_prefix(std::min(end + 1, paragraph.size()));
    if (word.empty()) continue;
    // A word longer than 80 gets a line of its own, unbroken.
    if (!line.empty() && line.size() + 1 + word.size() > kWidth) {
      out += line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) out += line + "\n";
  return out;
}

}  // namespace

// The option list is broken by hand, so a new option in parseCommandLine needs its own lines here.
std::string usageText(std::string_view program, std::string_view description) {
  std::string p(program);
  return "Usage: " + p + " [OPTIONS] [--] [DROPFILE]\n" +
         wrapped(std::string(description) + " Without DROPFILE it runs in local mode on the sysop's terminal.") +
         "\n"
         "Options:\n"
         "  --charset=SET   the caller's character set: cp437 (the default), utf8 or auto\n"
         "  --check         report what a run here would find (files, drop file, link,\n"
         "                  monitor, log), touching nothing; exit 1 if it would not run\n"
         "  --log=FILE      append the sysop's log lines to FILE instead of the system log\n"
         "  --node=N        the node number for the monitor and the log when the drop file\n"
         "                  names none\n"
         "  --sysop-shell   let the sysop's shell key, ALT-J, work in a run started with\n"
         "                  a drop file\n"
         "  --help          show this help and exit\n"
         "  --version       show the version and exit\n"
         "  --              end of options; what follows is the drop file\n"
         "A value follows '=' or comes as the next argument (--charset auto).\n"
         "\n" +
         dropFileNames() +
         "\n"
         "Exit status: 0 for every end of a run, an unknown drop file included; 1 when\n"
         "the door could not start (a short or unreadable drop file, only one of standard\n"
         "input and output open, local mode without a terminal); 2 for a command-line\n"
         "error. With --check: 0 when the door would run here, 1 when it would not.\n";
}

}  // namespace wishlizt
