/*
 * Parses version strings into SemVer and addresses into Url, each failing with an error that
 * quotes the whole input. parse_semver takes the build part after the first '+', then the
 * pre-release after the first '-' of what is left, checks both with valid_identifiers, and reads
 * three dot-separated numbers through version_number. parse_url splits off scheme, authority and
 * path, and fills in a port from the scheme only when the address gives none.
 */
#include "platform/shell/app_context.hpp"

#include <charconv>

#include "platform/value/text.hpp"

namespace qv::shell {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::unexpected<Error> invalid_version(std::string_view text) {
  return fail("invalid version " + text::debug_quoted(text));
}

Result<std::uint64_t> version_number(std::string_view part, std::string_view text) {
  // An empty part such as the middle of "1..2" fails, as does a leading zero: "01" fails, "0"
  // passes.
  if (part.empty() || (part.size() > 1 && part.front() == '0')) return invalid_version(text);
  std::uint64_t number = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), number);
  // Rejects numbers beyond uint64 and trailing characters, e.g. "2a".
  if (ec != std::errc() || end != part.data() + part.size()) return invalid_version(text);
  return number;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty.
bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t length = 0;
  for (char c : text) {
    if (c == '.') {
      if (length == 0) return false;
      length = 0;
    } else if (is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-') {
      ++length;
    } else {
      return false;
    }
  }
  // A trailing dot leaves length at zero, so "a." fails.
  return length > 0;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  std::string_view rest = text;
  // The '+' goes first so that a '-' inside build metadata, as in "1.0.0+a-b", never starts a
  // pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = std::string(rest.substr(plus + 1));
    if (!valid_identifiers(version.build)) return invalid_version(text);
    rest = rest.substr(0, plus);
  }
  if (auto minus = rest.find('-'); minus != std::string_view::npos) {
    version.pre_release = std::string(rest.substr(minus + 1));
    if (!valid_identifiers(version.pre_release)) return invalid_version(text);
    rest = rest.substr(0, minus);
  }
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? rest.find('.') : rest.size();
    if (dot == std::string_view::npos) return invalid_version(text);
    auto number = version_number(rest.substr(0, dot), text);
    if (!number) return std::unexpected(number.error());
    *parts[i] = *number;
    rest = dot < rest.size() ? rest.substr(dot + 1) : std::string_view{};
  }
  return version;
}

Result<Url> parse_url(std::string_view text) {
  const auto invalid = [&] { return fail("invalid address " + text::debug_quoted(text)); };
  Url url;
  const std::size_t colon = text.find("://");
  // A match at zero means an empty scheme.
  if (colon == std::string_view::npos || colon == 0) return invalid();
  url.scheme = text::to_lower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 3);
  const std::size_t slash = rest.find('/');
  // With no slash, substr(0, npos) keeps the whole rest as the authority and the path becomes "/".
  std::string_view authority = rest.substr(0, slash);
  url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (auto port = authority.rfind(':'); port != std::string_view::npos) {
    const std::string_view digits = authority.substr(port + 1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), url.port);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return invalid();
    authority = authority.substr(0, port);
  } else if (url.scheme == "http") {
    url.port = 80;
  } else if (url.scheme == "https") {
    url.port = 443;
  }
  if (authority.empty()) return invalid();
  url.host = text::to_lower(authority);
  return url;
}

}  // namespace qv::shell
