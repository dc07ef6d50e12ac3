#include "host/TerminalKeys.h"

#include <cstdlib>
#include <map>
#include <regex>
#include <stdexcept>

#include "emul/Wyse50Keyboard.h"
#include "host/Terminfo.h"
#include "host/serve/Processes.h"

namespace {

// The key capabilities (and the keypad-transmit string) of a description.
std::map<std::string, std::string> KeysIn(const std::string& description) {
  std::map<std::string, std::string> keys;
  if (description.empty()) {
    return keys;
  }
  const TerminfoEntry_c entry(description);
  for (const std::string& name : entry.Names()) {
    if (name[0] == 'k' || name == "smkx") {
      keys[name] = entry.Value(name);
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

bool IsPlainTerminalName(const std::string& name) {
  return !name.empty() &&
         name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                "0123456789._+-") == std::string::npos;
}

void UseKeysOf(TerminfoEntry_c& entry, const std::string& givenTerm) {
  // The name goes into a comment of the entry: a newline in it would add
  // lines of its own, which tic then reads as capabilities.
  const bool plain = givenTerm.empty() || IsPlainTerminalName(givenTerm);
  const std::string term = plain ? givenTerm : std::string("(not a terminal name)");
  const std::string description = term.empty() || !plain ? std::string() : Describe(term);
  std::map<std::string, std::string> theirs = KeysIn(description);
  const bool applicationCursorKeys = theirs["smkx"].find("\\E[?1h") != std::string::npos;
  theirs.erase("smkx");
  if (description.empty()) {
    entry.Comment("# Keys: tmux's (no description of \"" + term + "\" was found).");
    return;
  }
  entry.Comment("# Keys: those of " + term + " (from its own description), as it sends them with");
  entry.Comment("# the keypad not enabled; a key it lacks is tmux's.");
  for (const std::string& name : entry.Names()) {
    const auto found = theirs.find(name);
    if (name[0] == 'k' && found != theirs.end()) {
      entry.Set(name, Unkeypadded(found->second, applicationCursorKeys));
    }
  }
  for (const auto& [name, value] : theirs) {
    if (ModifiedKey(name) && !entry.Has(name)) {
      entry.Add(name, value);
    }
  }
}

void UseWyse50Keys(TerminfoEntry_c& entry) {
  const std::map<std::string, std::string> wyse50 = Wyse50KeyCapabilities();
  for (const std::string& name : entry.Names()) {
    if (name[0] == 'k' && wyse50.count(name) == 0) {
      entry.Remove(name);
    }
  }
  for (const auto& [name, value] : wyse50) {
    if (entry.Has(name)) {
      entry.Set(name, value);
    } else {
      entry.Add(name, value);
    }
  }
  entry.Comment("# Keys: those of ravelterm's Wyse-50 keyboard (RAVELTERM_KEYBOARD=wy50), as");
  entry.Comment("# ravelterm sends them.");
}

void UseSize(TerminfoEntry_c& entry, int columns, int rows) {
  // The address of a row or column beyond the last is sent as the last.
  const auto cup = [](int rows, int columns) {
    const auto bound = [](const char* parameter, int last) {
      return std::string("%?%") + parameter + "%{" + std::to_string(last) + "}%>%t%{" +
             std::to_string(last + 0x20) + "}%e%" + parameter + "%{32}%+%;%c";
    };
    return "\\E=" + bound("p1", rows - 1) + bound("p2", columns - 1);
  };
  if (entry.Value("cup") != cup(std::stoi(entry.Value("lines")), std::stoi(entry.Value("cols")))) {
    throw std::logic_error("the description's cup is not the bounded address this writes");
  }
  entry.Set("cols", std::to_string(columns));
  entry.Set("lines", std::to_string(rows));
  entry.Set("cup", cup(rows, columns));
}

void UseWholeScreen(TerminfoEntry_c& entry) {
  // What the whole Wyse-50 screen carries out beyond the default set, in
  // the Wyse-50's own sequences (those of ncurses' wy50 entry).
  const std::pair<const char*, const char*> added[] = {
      {"civis", "\\E`0"},  {"cnorm", "\\E`1"},  {"smir", "\\Eq"},
      {"rmir", "\\Er"},    {"ich1", "\\EQ"},    {"dch1", "\\EW"},
      {"il1", "\\EE"},     {"ed", "\\EY"},      {"ri", "\\Ej"},
      {"cbt", "\\EI"},     {"hts", "\\E1"},     {"tbc", "\\E0"},
      {"smacs", "\\EH^B"}, {"rmacs", "\\EH^C"}, {"acsc", "a;j5k3l2m1n8q:t4u9v=w0x6"},
  };
  for (const auto& [name, value] : added) {
    entry.Add(name, value);
  }
  // ESC G's attribute codes take a cell here (embedded attributes): standout
  // and reverse are write-protect's protect attribute, as in ncurses' wy50
  // entry, dim too; underline, blink and invisible have no form that takes
  // no cell. curses sets the line-drawing set through sgr's ninth parameter
  // and ends everything with sgr0.
  for (const char* name : {"smul", "rmul", "blink", "invis"}) {
    entry.Remove(name);
  }
  entry.Set("smso", "\\E`6\\E)");
  entry.Set("rmso", "\\E(");
  entry.Set("rev", "\\E`6\\E)");
  entry.Add("dim", "\\E`7\\E)");
  entry.Set("sgr0", "\\E(\\EH^C");
  entry.Set("sgr", "%?%p1%p3%|%t\\E`6\\E)%e%p5%t\\E`7\\E)%e\\E(%;%?%p9%t\\EH^B%e\\EH^C%;");
  entry.Comment(
      "# Screen: the whole Wyse-50 screen (RAVELTERM_SCREEN=wy50): insert mode, inserted");
  entry.Comment("# and deleted characters and lines, tab stops, the cursor, graphics.");
  UseDesk(entry);
}

void UseDesk(TerminfoEntry_c& entry) {
  // The status line (its message field), the labels and the function keys'
  // programming, and the printer, as in ncurses' wy50 entry.
  entry.Add("hs", "", '\0');
  entry.Add("mc5i", "", '\0');
  entry.Add("wsl", "45", '#');
  entry.Add("nlab", "8", '#');
  entry.Add("lh", "1", '#');
  entry.Add("lw", "8", '#');
  const std::pair<const char*, const char*> added[] = {
      {"tsl", "\\EF"},
      {"fsl", "\\r"},
      {"dsl", "\\EF\\r"},
      {"pln", "\\Ez%p1%'/'%+%c%p2%s\\r"},
      {"pfx", "\\Ez%p1%'?'%+%c%p2%s\\177"},
      {"smln", "\\EA10"},
      {"rmln", "\\EA11"},
      {"mc0", "\\EP"},
      {"mc4", "^T"},
      {"mc5", "^X"},
  };
  for (const auto& [name, value] : added) {
    entry.Add(name, value);
  }
  entry.Comment("# Desk: the status line, labels, programmed keys and the printer.");
}

std::string HostEntry(const std::string& keysOf, int columns, int rows) {
  TerminfoEntry_c entry(TerminfoSource());
  std::string refusal;
  const std::optional<bool> wyse50Keyboard = Wyse50KeyboardWanted(refusal);
  const std::optional<bool> wholeScreen =
      wyse50Keyboard ? Wyse50ScreenWanted(refusal) : std::nullopt;
  if (!wyse50Keyboard || !wholeScreen) {
    throw std::runtime_error(refusal);
  }
  if (*wholeScreen) {
    UseWholeScreen(entry);
  }
  if (keysOf.empty() && *wyse50Keyboard) {
    UseWyse50Keys(entry);
  } else {
    const char* here = std::getenv("TERM");
    UseKeysOf(entry, !keysOf.empty() ? keysOf : (here != nullptr ? here : ""));
  }
  UseSize(entry, columns, rows);
  return entry.Text();
}
