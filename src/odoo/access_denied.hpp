#pragma once
// The text of a refused log-in. The server refuses in two ways, with an "Access Denied"
// fault or with `false` for the user id, and the user is told the same either way.

#include <string_view>

namespace qv::odoo {

inline constexpr std::string_view kAccessDeniedText = "Akses Ditolak: Cek Username dan Password Anda.";

}  // namespace qv::odoo
