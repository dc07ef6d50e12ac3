#include "host/TerminalKeys.h"

#include <map>
#include <regex>
#include <sstream>

#include "host/Processes.h"

namespace {

// The key capabilities (and the keypad-transmit string) of infocmp's
// one-capability-a-line output.
std::map<std::string, std::string> KeysIn(const std::string& description) {
  std::map<std::string, std::string> keys;
  std::istringstream lines(description);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#' || line.back() != ',') {
      continue;
    }
    const std::string capability = line.substr(start, line.size() - 1 - start);
    const std::size_t equals = capability.find('=');
    if (equals != std::string::npos &&
        (capability[0] == 'k' || capability.compare(0, equals, "smkx") == 0)) {
      keys[capability.substr(0, equals)] = capability.substr(equals + 1);
    }
  }
  return keys;
}

// infocmp's one-capability-a-line form of term's description, or nothing. The
// name goes to infocmp as one argument, never through a shell; an unknown
// type is said in the entry's comment instead of on standard error.
std::string Describe(const std::string& term) {
  std::string text;
  return RunProgram({"infocmp", "-1", "-x", "--", term}, &text) == 0 ? text : std::string();
}

// The key as the terminal sends it with the keypad not enabled.
std::string Unkeypadded(const std::string& value, bool applicationCursorKeys) {
  if (applicationCursorKeys && value.size() == 4 && value.compare(0, 3, "\\EO") == 0 &&
      std::string("ABCDHF").find(value[3]) != std::string::npos) {
    return "\\E[" + value.substr(3);
  }
  return value;
}

// Keys with Shift, Ctrl or Alt that the source does not name, taken from the
// user's terminal where it has them: the arrows and editing keys (kLFT, kRIT5,
// kUP3, ...) and the shifted function keys (kf13 on).
bool ModifiedKey(const std::string& name) {
  static const std::regex kModified("k(LFT|RIT|UP|DN|HOM|END|IC|DC|NXT|PRV)[3-7]?|kri|kind|"
                                    "kf(1[3-9]|[2-5][0-9]|6[0-3])");
  return std::regex_match(name, kModified);
}

} // namespace

std::string EntryWithKeysOf(const std::string& source, const std::string& givenTerm) {
  // The name goes into a comment of the entry: a newline in it would add
  // lines of its own, which tic then reads as capabilities.
  const bool plain =
      givenTerm.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                  "0123456789._+-") == std::string::npos;
  const std::string term = plain ? givenTerm : std::string("(not a terminal name)");
  const std::string description = term.empty() || !plain ? std::string() : Describe(term);
  std::map<std::string, std::string> theirs = KeysIn(description);
  const bool applicationCursorKeys = theirs["smkx"].find("\\E[?1h") != std::string::npos;
  theirs.erase("smkx");

  std::string comment;
  if (description.empty()) {
    comment = "# Keys: tmux's (no description of \"" + term + "\" was found).\n";
  } else {
    comment = "# Keys: those of " + term +
              " (from its own description), as it sends them with\n"
              "# the keypad not enabled; a key it lacks is tmux's.\n";
  }

  // Four to a line, after the entry's own.
  std::string added;
  int onLine = 0;
  for (const auto& [name, value] : theirs) {
    if (ModifiedKey(name) && source.find("\t" + name + "=") == std::string::npos &&
        source.find(" " + name + "=") == std::string::npos) {
      added += (onLine == 0 ? (added.empty() ? "\t" : "\n\t") : " ") + name + "=" + value + ",";
      onLine = (onLine + 1) % 4;
    }
  }
  // The added keys follow the entry's last capability line.
  std::size_t lastCapability = 0;
  {
    std::istringstream count(source);
    std::size_t number = 0;
    for (std::string line; std::getline(count, line); ++number) {
      if (!line.empty() && line[0] == '\t') {
        lastCapability = number;
      }
    }
  }
  std::string out;
  std::istringstream lines(source);
  std::string line;
  bool commented = false;
  for (std::size_t number = 0; std::getline(lines, line); ++number) {
    if (!commented && !line.empty() && line[0] != '#') {
      out += comment;
      commented = true;
    }
    if (!line.empty() && line[0] == '\t') {
      // Each capability on the line, with a key replaced by the terminal's.
      std::string rebuilt = "\t";
      std::istringstream fields(line.substr(1));
      std::string field;
      bool first = true;
      while (std::getline(fields, field, ',')) {
        const std::size_t start = field.find_first_not_of(' ');
        if (start == std::string::npos) {
          continue;
        }
        const std::string capability = field.substr(start);
        const std::size_t equals = capability.find('=');
        std::string written = capability;
        if (capability[0] == 'k' && equals != std::string::npos) {
          const auto found = theirs.find(capability.substr(0, equals));
          if (found != theirs.end()) {
            written = capability.substr(0, equals + 1) +
                      Unkeypadded(found->second, applicationCursorKeys);
          }
        }
        rebuilt += (first ? "" : " ") + written + ",";
        first = false;
      }
      out += rebuilt + "\n";
      if (number == lastCapability && !added.empty()) {
        out += added + "\n";
      }
    } else {
      out += line + "\n";
    }
  }
  return out;
}

std::string EntryWithSize(const std::string& entry, int columns, int rows) {
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  const auto bound = [](int last) {
    return "%{" + std::to_string(last) + "}%>%t%{" + std::to_string(last + 0x20) + "}";
  };
  std::string out =
      replaced(entry, "cols#80, lines#25,",
               "cols#" + std::to_string(columns) + ", lines#" + std::to_string(rows) + ",");
  out = replaced(out, bound(24), bound(rows - 1));
  return replaced(out, bound(79), bound(columns - 1));
}
