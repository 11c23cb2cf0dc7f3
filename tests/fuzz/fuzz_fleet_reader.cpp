// Any bytes in a reports folder: the fleet summary reads them as a report or
// lists them as unreadable, never crashes, and the page it makes of them
// holds no markup that came from the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fleet/FleetPage.h"
#include "fleet/FleetSummary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fleet::ReportFile file{"<b>x.json", bytes, {}, {}};
  // The same bytes again as a computer's own file: its machine or another's.
  fleet::ReportFile owned{"<b>y.json", bytes, {}, "LOJA\\CAIXA-07$"};
  const auto rows = fleet::Summarize({file, owned}, {1'800'000'000, 7});
  if (rows.empty() || rows.size() > 2) __builtin_trap();
  const std::string page = fleet::FleetHtml(rows, "2027-01-15T08:00:00Z", 7);
  // The page's own markup has no bold and no script; either would have come
  // from the file unescaped.
  if (page.find("<b>x") != std::string::npos || page.find("<script") != std::string::npos) __builtin_trap();
  (void)fleet::FleetCsv(rows);
  (void)fleet::FleetCsv(rows, ',');
  return 0;
}
