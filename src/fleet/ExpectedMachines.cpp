#include "fleet/ExpectedMachines.h"

#include <algorithm>

#include "fleet/FleetReport.h"

namespace fleet {

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The cells of one CSV line (RFC 4180 quoting), each unquoted, handed to
// `each(number, cell)` until it returns false.
template <typename Each>
void EachCell(std::string_view line, char separator, Each&& each) {
  std::string cell;
  std::size_t number = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == separator) {
      if (!each(number++, std::string_view(cell))) return;
      cell.clear();
    } else {
      cell += c;
    }
  }
  each(number, std::string_view(cell));
}

// The name as matched, into `key`: false where it is none or too long.
bool KeyInto(std::string_view name, char (&key)[kLongestMachineName], std::size_t& length) {
  name = Trimmed(name);
  if (!name.empty() && name.back() == '$') name.remove_suffix(1);
  name = name.substr(0, name.find('.'));
  if (name.empty() || name.size() > kLongestMachineName) return false;
  for (std::size_t i = 0; i < name.size(); ++i) key[i] = UpperAscii(name[i]);
  length = name.size();
  return true;
}

bool SameWords(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view MachineOfFile(std::string_view file) {
  for (std::string_view end : {std::string_view(".plan.json"), std::string_view(".json")}) {
    if (file.size() > end.size() && SameWords(file.substr(file.size() - end.size()), end)) {
      return file.substr(0, file.size() - end.size());
    }
  }
  return file;
}

std::optional<ExpectedMachines> ExpectedMachines::Read(std::string_view bytes, std::string& why) {
  std::string converted;
  const std::optional<std::string_view> text = AsUtf8(bytes, converted);
  if (!text) {
    why = "texto UTF-16 cortado ao meio";
    return std::nullopt;
  }
  // One line at a time: a list of a hundred thousand names is never held
  // as lines or cells.
  const auto eachLine = [&](auto&& each) {
    for (std::size_t at = 0; at < text->size();) {
      std::size_t end = text->find('\n', at);
      if (end == std::string_view::npos) end = text->size();
      const std::string_view line = Trimmed(text->substr(at, end - at));
      at = end + 1;
      if (!line.empty()) each(line);
    }
  };
  // Windows PowerShell's Export-Csv starts with a line of the type. A
  // computer name holds neither separator nor quote: a first line that
  // does is a CSV's header. So is a lone header naming the column.
  std::size_t column = 0;
  char separator = ',';
  bool header = false, first = true, skippedType = false;
  ExpectedMachines list;
  char key[kLongestMachineName];
  eachLine([&](std::string_view line) {
    if (first && !skippedType && line.substr(0, 5) == "#TYPE") {
      skippedType = true;
      return;
    }
    if (first) {
      first = false;
      const auto semicolons = std::count(line.begin(), line.end(), ';');
      const auto commas = std::count(line.begin(), line.end(), ',');
      separator = semicolons > commas ? ';' : ',';
      header = semicolons + commas > 0 || line.find('"') != std::string_view::npos;
      for (const char* wanted : {"Name", "Device name"}) {
        bool found = false;
        EachCell(line, separator, [&](std::size_t number, std::string_view cell) {
          found = SameWords(Trimmed(cell), wanted);
          if (found) column = number;
          return !found;
        });
        if (found) {
          header = true;
          break;
        }
      }
      if (header) return;
    }
    std::string_view name = line;
    std::string cell;
    if (header) {
      bool reached = false;
      EachCell(line, separator, [&](std::size_t number, std::string_view text) {
        reached = number == column;
        if (reached) cell = text;
        return !reached;
      });
      if (!reached) return;
      name = Trimmed(cell);
    }
    std::size_t length = 0;
    if (name.size() > kLongestMachineName || !KeyInto(name, key, length)) return;
    list.entries_.push_back({static_cast<std::uint32_t>(list.keys_.size()),
                             static_cast<std::uint32_t>(list.names_.size()), static_cast<std::uint16_t>(length),
                             static_cast<std::uint16_t>(name.size())});
    list.keys_.append(key, length);
    list.names_ += name;
  });
  if (list.entries_.empty()) {
    why = "nenhum nome de m\xC3\xA1quina na lista";
    return std::nullopt;
  }
  // Sorted by key, the first listing of each kept.
  std::stable_sort(list.entries_.begin(), list.entries_.end(),
                   [&](const Entry& a, const Entry& b) { return list.Key(a) < list.Key(b); });
  list.entries_.erase(std::unique(list.entries_.begin(), list.entries_.end(),
                                  [&](const Entry& a, const Entry& b) { return list.Key(a) == list.Key(b); }),
                      list.entries_.end());
  list.entries_.shrink_to_fit();
  return list;
}

std::size_t ExpectedMachines::Find(std::string_view machine) const {
  char buffer[kLongestMachineName];
  std::size_t length = 0;
  if (!KeyInto(machine, buffer, length)) return std::string_view::npos;
  const std::string_view key(buffer, length);
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), key,
                                      [&](const Entry& entry, std::string_view k) { return Key(entry) < k; });
  if (found == entries_.end() || Key(*found) != key) return std::string_view::npos;
  return static_cast<std::size_t>(found - entries_.begin());
}

std::string_view ExpectedMachines::Name(std::size_t at) const {
  const Entry& entry = entries_[at];
  return std::string_view(names_).substr(entry.name, entry.nameLength);
}

StateCounts ApplyExpected(std::vector<FleetRow>& rows, const ExpectedMachines& expected) {
  constexpr std::uint8_t kNotSeen = 0xFF;
  std::vector<std::uint8_t> states(expected.size(), kNotSeen);
  // A machine's own report first; only then the files that are no report
  // or in another's name, by the machine their file is named for.
  for (const bool own : {true, false}) {
    for (FleetRow& row : rows) {
      const bool mine = row.report && row.state != FleetState::OtherMachine;
      if (mine != own) continue;
      const std::size_t at = expected.Find(own ? row.machine() : MachineOfFile(row.file()));
      row.expected = at != std::string_view::npos;
      if (own && !*row.expected) row.AddNote("m\xC3\xA1quina fora da lista de esperadas");
      if (at != std::string_view::npos && states[at] == kNotSeen) states[at] = static_cast<std::uint8_t>(row.state);
    }
  }
  StateCounts counts{};
  std::vector<std::size_t> never;
  for (std::size_t at = 0; at < states.size(); ++at) {
    if (states[at] == kNotSeen) {
      never.push_back(at);
      ++counts[static_cast<int>(FleetState::NeverReported)];
    } else {
      ++counts[states[at]];
    }
  }
  // They are the last state: after every other row, in the list's order
  // of names, as matched.
  rows.reserve(rows.size() + never.size());
  for (const std::size_t at : never) {
    FleetRow row(expected.Name(at));
    row.state = FleetState::NeverReported;
    row.expected = true;
    rows.push_back(std::move(row));
  }
  return counts;
}

}  // namespace fleet
