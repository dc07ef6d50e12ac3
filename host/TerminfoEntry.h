// A terminal description's source as its parts, so that the ravelhost entry
// is built from capabilities by name rather than by replacing text: a change
// that finds nothing to change fails loudly instead of doing nothing.
#pragma once

#include <string>
#include <vector>

class TerminfoEntry_c {
public:
  // Reads the source: comment lines, the name line, then the capabilities,
  // any number to a line (an escaped comma, \, stays inside its value).
  // Throws std::logic_error for a source without a name line.
  explicit TerminfoEntry_c(const std::string& source);

  bool Has(const std::string& name) const;
  // A string or number capability's value ("\\E[A", "80"); throws
  // std::logic_error when the entry has none of that name.
  std::string Value(const std::string& name) const;
  // Gives a capability the entry has a new value; throws std::logic_error
  // when it has none of that name.
  void Set(const std::string& name, const std::string& value);
  // Adds a capability the entry does not have, after the others, four to a
  // line: a string (kind '='), a number ('#') or a boolean (0, no value).
  void Add(const std::string& name, const std::string& value, char kind = '=');
  // Takes a capability out; throws std::logic_error when there is none.
  void Remove(const std::string& name);
  // A comment line for the lines before the name.
  void Comment(const std::string& line);
  // Every capability name, in the entry's order.
  std::vector<std::string> Names() const;

  std::string Text() const;

private:
  struct Capability_c {
    std::string mName;
    char mKind; // '=' string, '#' number, 0 boolean
    std::string mValue;
    std::size_t mLine;
  };
  Capability_c& Find(const std::string& name);
  const Capability_c* Found(const std::string& name) const;

  std::vector<std::string> mComment;
  std::vector<std::string> mAddedComment;
  std::string mNameLine;
  std::vector<Capability_c> mCapabilities;
  std::size_t mLines = 0;
  std::size_t mOnLastLine = 0; // capabilities added on the last added line
};
