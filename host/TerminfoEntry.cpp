#include "host/TerminfoEntry.h"

#include <sstream>
#include <stdexcept>

namespace {

// The fields of a capability line, each up to its comma: a backslash or a
// caret takes the next byte with it, so "\," and "^," are not ends.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if ((c == '\\' || c == '^') && i + 1 < line.size()) {
      field += c;
      field += line[++i];
    } else if (c == ',') {
      const std::size_t start = field.find_first_not_of(" \t");
      if (start != std::string::npos) {
        fields.push_back(field.substr(start));
      }
      field.clear();
    } else {
      field += c;
    }
  }
  if (field.find_first_not_of(" \t") != std::string::npos) {
    throw std::logic_error("a capability without its comma: " + field);
  }
  return fields;
}

} // namespace

TerminfoEntry_c::TerminfoEntry_c(const std::string& source) {
  std::istringstream lines(source);
  std::string line;
  while (std::getline(lines, line)) {
    if (mNameLine.empty()) {
      if (line.empty() || line[0] == '#') {
        mComment.push_back(line);
      } else {
        mNameLine = line;
      }
      continue;
    }
    if (line.empty()) {
      continue;
    }
    for (const std::string& field : Fields(line)) {
      const std::size_t kind = field.find_first_of("=#");
      Capability_c capability{field.substr(0, kind), kind == std::string::npos ? '\0' : field[kind],
                              kind == std::string::npos ? "" : field.substr(kind + 1), mLines};
      mCapabilities.push_back(capability);
    }
    ++mLines;
  }
  if (mNameLine.empty()) {
    throw std::logic_error("a terminal description without its name line");
  }
}

const TerminfoEntry_c::Capability_c* TerminfoEntry_c::Found(const std::string& name) const {
  for (const Capability_c& capability : mCapabilities) {
    if (capability.mName == name) {
      return &capability;
    }
  }
  return nullptr;
}

TerminfoEntry_c::Capability_c& TerminfoEntry_c::Find(const std::string& name) {
  const Capability_c* found = Found(name);
  if (found == nullptr) {
    throw std::logic_error("the terminal description has no " + name);
  }
  return const_cast<Capability_c&>(*found);
}

bool TerminfoEntry_c::Has(const std::string& name) const {
  return Found(name) != nullptr;
}

std::string TerminfoEntry_c::Value(const std::string& name) const {
  const Capability_c* found = Found(name);
  if (found == nullptr) {
    throw std::logic_error("the terminal description has no " + name);
  }
  return found->mValue;
}

void TerminfoEntry_c::Set(const std::string& name, const std::string& value) {
  Find(name).mValue = value;
}

void TerminfoEntry_c::Add(const std::string& name, const std::string& value, char kind) {
  if (Has(name)) {
    throw std::logic_error("the terminal description has " + name + " already");
  }
  if (mOnLastLine == 0) {
    ++mLines;
  }
  mCapabilities.push_back(Capability_c{name, kind, value, mLines - 1});
  mOnLastLine = (mOnLastLine + 1) % 4;
}

void TerminfoEntry_c::Remove(const std::string& name) {
  const Capability_c& found = Find(name);
  mCapabilities.erase(mCapabilities.begin() + (&found - mCapabilities.data()));
}

void TerminfoEntry_c::Comment(const std::string& line) {
  mAddedComment.push_back(line);
}

std::vector<std::string> TerminfoEntry_c::Names() const {
  std::vector<std::string> names;
  for (const Capability_c& capability : mCapabilities) {
    names.push_back(capability.mName);
  }
  return names;
}

std::string TerminfoEntry_c::Text() const {
  std::string text;
  for (const std::string& line : mComment) {
    text += line + "\n";
  }
  for (const std::string& line : mAddedComment) {
    text += line + "\n";
  }
  text += mNameLine + "\n";
  std::vector<std::string> lines(mLines);
  for (const Capability_c& capability : mCapabilities) {
    std::string& line = lines[capability.mLine];
    line += (line.empty() ? "\t" : " ") + capability.mName +
            (capability.mKind != '\0' ? std::string(1, capability.mKind) : "") + capability.mValue +
            ",";
  }
  for (const std::string& line : lines) {
    if (!line.empty()) {
      text += line + "\n";
    }
  }
  return text;
}
