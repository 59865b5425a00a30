#pragma once
// The window system of this platform: GTK 3 with a WebKitGTK 4.1 web view.

#include <memory>

#include "platform/shell/backend.hpp"

namespace qv::shell {

// The backend the program runs on. Which one is linked decides whether WebDriver may drive
// the page (the automation build used by end-to-end tests) or not (the shipped program).
[[nodiscard]] std::shared_ptr<Backend> make_platform_backend();

}  // namespace qv::shell
