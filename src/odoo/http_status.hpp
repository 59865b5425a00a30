#pragma once
// The status line texts of HTTP answers that a failed call reports.
// Pure function over a constant table; safe on any thread.

#include <string>

namespace qv::odoo {

// "404 Not Found", "599 <unknown status code>".
[[nodiscard]] std::string status_text(long code);

}  // namespace qv::odoo
