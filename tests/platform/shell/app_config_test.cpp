// The built-in configuration and the two values parsed while the context is assembled.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>

#include "config/app_config.hpp"
#include "config/page_assets.hpp"

namespace qv::shell {
namespace {

// The version as written in the VERSION file, the one place it stands; the build carries it
// from there into the program.
std::string version_file_text() {
  // Only the first line is read; if the file cannot be opened the line stays empty and the sscanf
  // check below fails with its message.
  std::ifstream file(QV_VERSION_FILE);
  std::string line;
  std::getline(file, line);
  return line;
}

TEST(AppContext, HoldsTheBuiltInIdentityAndPackageInformation) {
  const std::string version = version_file_text();
  SemVer numbers;
  // sscanf must fill all three numbers; it stops after the third, so a suffix such as a
  // pre-release part would not fail this check, while "0.1" gives 2 and fails.
  ASSERT_EQ(
      std::sscanf(version.c_str(), "%" SCNu64 ".%" SCNu64 ".%" SCNu64, &numbers.major, &numbers.minor, &numbers.patch),
      3)
      << "VERSION (" QV_VERSION_FILE ") holds \"" << version << '"';

  // The context is built from the embedded page assets with no overrides, so every value checked
  // below is the built-in one.
  auto context = config::generate_context(config::embedded_page_assets());
  ASSERT_TRUE(context) << context.error().message;
  EXPECT_EQ(context->config.product_name, "Quorvane");
  EXPECT_EQ(context->config.version, version);
  EXPECT_EQ(context->config.identifier, "com.kelvora.quorvane");
  EXPECT_EQ(context->config.frontend_dist, "../ui/dist");
  EXPECT_FALSE(context->config.content_security_policy.has_value());
  EXPECT_EQ(context->config.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico"}));
  ASSERT_EQ(context->config.windows.size(), 1u);

  EXPECT_EQ(context->package_info.name, "Quorvane");
  EXPECT_EQ(context->package_info.version, numbers);
  EXPECT_EQ(context->package_info.crate_name, "app");

  const Url& dev = context->config.dev_url;
  EXPECT_EQ(dev.scheme, "http");
  EXPECT_EQ(dev.host, "localhost");
  EXPECT_EQ(dev.port, 5173);
  EXPECT_EQ(dev.path, "/");

  const Image& icon = context->default_window_icon;
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  // 32 × 32 pixels at 4 bytes each (RGBA) makes 4096 bytes.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Byte 3 is the alpha of pixel (0,0); (16 × 32 + 16) × 4 + 3 = 2115 is the alpha of the pixel at
  // row 16, column 16.
  EXPECT_EQ(icon.rgba[3], 0) << "the corner of the rounded square is transparent";
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255) << "the middle is opaque";
}

TEST(AppContext, FailsOnlyWhenASettingDoesNotParse) {
  // The overrides are designated initializers: "0.1" has no patch number and "localhost:5173" no
  // scheme, so each fails to parse, while empty PageAssets with no overrides still succeeds.
  EXPECT_FALSE(config::generate_context(config::embedded_page_assets(), {.version = "0.1"}));
  EXPECT_FALSE(config::generate_context(config::embedded_page_assets(), {.dev_url = "localhost:5173"}));
  EXPECT_TRUE(config::generate_context(PageAssets{}, {}));
}

TEST(SemVer, ReadsVersions) {
  struct Case {
    const char* text;
    SemVer version;
  };
  // Pre-release and build parts are cut at the first '-' after the numbers and the first '+', so
  // the later hyphens in rc-1 and x86-64 stay inside their parts.
  const Case cases[] = {
      {"0.1.0", {0, 1, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
      {"1.0.0+build.5", {1, 0, 0, "", "build.5"}},
      {"1.0.0-rc-1+x86-64", {1, 0, 0, "rc-1", "x86-64"}},
  };
  for (const Case& c : cases) {
    auto version = parse_semver(c.text);
    ASSERT_TRUE(version) << c.text << ": " << version.error().message;
    EXPECT_EQ(*version, c.version) << c.text;
  }
}

TEST(SemVer, RefusesWhatIsNotAVersion) {
  // Missing or extra numbers, leading zeros, empty or non-ASCII identifiers, empty suffixes and
  // surrounding spaces all fail, each with the same message quoting the input as given.
  for (const char* text : {"", "0.1", "0.1.0.0", "01.1.0", "a.b.c", "1.0.0-", "1.0.0+", "1..0", "1.0.0-a..b", " 1.0.0",
                           "1.0.0 ", "-1.0.0", "1.0.0-ä"}) {
    auto version = parse_semver(text);
    ASSERT_FALSE(version) << '"' << text << '"';
    EXPECT_EQ(version.error().message, "invalid version \"" + std::string(text) + "\"") << text;
  }
}

TEST(Url, ReadsAddresses) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    std::uint16_t port;
    const char* path;
  };
  // Scheme and host come back lower-cased, a missing path becomes "/", and a missing port takes
  // the scheme's default: 80 for http, 443 for https.
  const Case cases[] = {
      {"http://localhost:5173/", "http", "localhost", 5173, "/"},
      {"HTTP://LocalHost:5173", "http", "localhost", 5173, "/"},
      {"http://127.0.0.1/x/y", "http", "127.0.0.1", 80, "/x/y"},
      {"https://example.com", "https", "example.com", 443, "/"},
  };
  for (const Case& c : cases) {
    auto url = parse_url(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->path, c.path) << c.text;
  }
  // 99999 is beyond the 16-bit port range, and an empty or non-numeric port, host or scheme is
  // refused.
  for (const char* text :
       {"", "localhost:5173", "://x", "http://", "http://:80/", "http://x:port/", "http://x:99999/"}) {
    EXPECT_FALSE(parse_url(text)) << text;
  }
}

}  // namespace
}  // namespace qv::shell
