#pragma once
// The machines a campaign targets, as administrators export them from the
// directory or the deployment engine, matched against the reports: which
// machines never reported, and which reports come from outside the list.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/FleetPage.h"
#include "fleet/FleetSummary.h"

namespace fleet {

// A list file is a few megabytes at most (a name a line for every machine
// of a large domain); anything larger is not one.
inline constexpr std::uintmax_t kLargestExpectedList = 64 * 1024 * 1024;

class ExpectedMachines {
 public:
  // One name a line, or a CSV (separated by `,` or `;`) whose `Name` or
  // `Device name` column, else its first, holds them: what ConfigMgr's
  // collection export, Get-ADComputer | Export-Csv and Intune's device
  // export give. UTF-8 (a byte-order mark passed over) or UTF-16 with a
  // byte-order mark. Nothing, with `why` said, for UTF-16 cut in half or a
  // list without a single name.
  static std::optional<ExpectedMachines> Read(std::string_view bytes, std::string& why);

  std::size_t size() const { return entries_.size(); }
  // The listed machine a report's machine name is, or npos. Names match
  // letter case aside, without a trailing `$` or a domain suffix:
  // "caixa-07", "CAIXA-07$" and "CAIXA-07.loja.local" are one machine.
  std::size_t Find(std::string_view machine) const;
  // The name as the list first gave it.
  std::string_view Name(std::size_t at) const;

 private:
  struct Entry {
    std::uint32_t key;   // the name as matched, in `keys_`
    std::uint32_t name;  // as listed, in `names_`
    std::uint16_t keyLength;
    std::uint16_t nameLength;
  };
  std::string_view Key(const Entry& entry) const { return std::string_view(keys_).substr(entry.key, entry.keyLength); }
  std::string keys_, names_;    // every text in one block each: a hundred thousand names cost two allocations
  std::vector<Entry> entries_;  // sorted by key, each key once
};

// Marks each row whose machine is (or is not) on the list, and adds a row
// "never reported" for each listed machine without a file of its own in
// the folder. A machine whose only file is unreadable or in another
// machine's name (found by the file's name: `<MACHINE>.json` or
// `<MACHINE>.plan.json`) keeps that state. Returns how many listed
// machines are in each state. `rows` stays sorted as Summarizer::Rows sorts it.
StateCounts ApplyExpected(std::vector<FleetRow>& rows, const ExpectedMachines& expected);

}  // namespace fleet
