// The embedded page: what the build stored, how a path finds a file, and what a damaged
// stream answers.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/page_assets.hpp"
#include "platform/shell/page_assets.hpp"

namespace qv::shell {
namespace {

// Reads in binary mode so the bytes compare exactly with the decoded asset.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds a CSP source of the form 'sha256-<base64>': the 32-byte digest encodes to 44 base64
// characters, which fit the 64-byte buffer with the terminating NUL, and the quotes and prefix
// bring the text to 53.
std::string sha256_source(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char base64[64] = {};
  EVP_EncodeBlock(base64, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64)) + "'";
}

// Returns the first stored file whose path ends in .js; throwing when there is none fails the
// calling test instead of handing back a dangling reference.
const StoredAsset& stored_script(const PageAssets& assets) {
  for (const StoredAsset& file : assets.files()) {
    if (file.path.ends_with(".js")) return file;
  }
  throw std::runtime_error("the page has no script");
}

TEST(PageAssets, HoldsEveryFileOfThePageBuildExactly) {
  const PageAssets assets = config::embedded_page_assets();
  const std::filesystem::path dist = QV_PAGE_DIST;
  std::size_t on_disk = 0;
  // Every regular file under the build directory must be found under "/" plus its relative path
  // with identical bytes; the size check afterwards rules out stored files the directory lacks.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++on_disk;
    const std::string key = "/" + entry.path().lexically_relative(dist).generic_string();
    const auto plain = assets.get(key);
    ASSERT_TRUE(plain.has_value()) << key;
    EXPECT_EQ(*plain, read_file(entry.path())) << key;
  }
  EXPECT_EQ(assets.files().size(), on_disk);
  for (const StoredAsset& file : assets.files()) EXPECT_TRUE(file.path.starts_with("/")) << file.path;
}

TEST(PageAssets, DocumentLoadsTheScriptAndStyleByTheirKeys) {
  const PageAssets assets = config::embedded_page_assets();
  const auto document = assets.get("/index.html");
  ASSERT_TRUE(document.has_value());
  EXPECT_NE(document->find("<div id=\"root\"></div>"), std::string::npos);
  std::size_t referenced = 0;
  for (const StoredAsset& file : assets.files()) {
    if (file.path.ends_with(".js") || file.path.ends_with(".css")) {
      // The surrounding quotes make the document name each script and style by exactly its stored
      // key, not just contain it as a substring.
      EXPECT_NE(document->find("\"" + std::string(file.path) + "\""), std::string::npos) << file.path;
      ++referenced;
    }
  }
  EXPECT_GE(referenced, 1u);
}

TEST(PageAssets, LooksUpExactPathsOnly) {
  const PageAssets assets = config::embedded_page_assets();
  struct Case {
    const char* key;
    bool found;
  };
  // Only the exact key matches: other letter case, a missing, doubled or trailing slash, a
  // trailing space, a directory or the bare root all miss.
  const Case cases[] = {
      {"/index.html", true},
      {"/INDEX.html", false},
      {"/Index.html", false},
      {"/index.HTML", false},
      {"index.html", false},
      {"/index.htm", false},
      {"/index.html ", false},
      {"/index.html/", false},
      {"//index.html", false},
      {"", false},
      {"/", false},
      {"/assets", false},
  };
  for (const Case& c : cases) EXPECT_EQ(assets.get(c.key).has_value(), c.found) << '"' << c.key << '"';
}

TEST(PageAssets, RequestPathsBecomeKeys) {
  struct Case {
    const char* request;
    const char* key;
  };
  // Empty, "/" and "%2F" (which decodes to "/") lead to the document; escapes are decoded, leading
  // slashes collapse to one, a trailing slash is dropped, and a broken escape such as "%zz" or a
  // lone "%" stays as written.
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index.html/", "/index.html"},
      {"/assets/index-x.js", "/assets/index-x.js"},
      {"/assets/a%20b.css", "/assets/a b.css"},
      {"/%69ndex.html", "/index.html"},
      {"%2F", "/index.html"},
      {"//favicon.svg", "/favicon.svg"},
      {"/100%", "/100%"},
      {"/a%zzb", "/a%zzb"},
  };
  for (const Case& c : cases) EXPECT_EQ(asset_key(c.request), c.key) << '"' << c.request << '"';
}

TEST(PageAssets, EmptyRequestPathFindsTheDocument) {
  const PageAssets assets = config::embedded_page_assets();
  EXPECT_EQ(assets.get(asset_key("")), assets.get("/index.html"));
  EXPECT_EQ(assets.get(asset_key("/")), assets.get("/index.html"));
}

TEST(PageAssets, DamagedStreamAnswersNothing) {
  const PageAssets embedded = config::embedded_page_assets();
  const StoredAsset& script = stored_script(embedded);
  const std::vector<unsigned char> whole(script.stored.begin(), script.stored.end());
  // The asset must span at least three 4096-byte steps so that the 8192-byte cut lands exactly on
  // a boundary while the half cut need not.
  ASSERT_GT(whole.size(), 3 * 4096u) << "the cuts below should fall on and off step boundaries";

  struct Case {
    const char* name;
    std::vector<unsigned char> stored;
  };
  std::vector<unsigned char> flipped = whole;
  flipped[10] ^= 0xff;
  const Case cases[] = {
      {"empty", {}},
      {"one byte short", {whole.begin(), whole.end() - 1}},
      {"cut at a step boundary", {whole.begin(), whole.begin() + 2 * 4096}},
      {"cut in the middle", {whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)}},
      {"not brotli", {'<', 'h', 't', 'm', 'l', '>'}},
      {"corrupted", flipped},
  };
  for (const Case& c : cases) {
    // Each damaged stream, stored alone under one key, must make get return no value rather than
    // partly decoded text.
    const PageAssets assets({StoredAsset{"/app.js", c.stored}}, {});
    EXPECT_FALSE(assets.get("/app.js").has_value()) << c.name;
  }
  const PageAssets intact({StoredAsset{"/app.js", whole}}, {});
  // The intact copy under another key decodes to the embedded text, so the failures above come
  // from the damage alone.
  EXPECT_EQ(intact.get("/app.js"), embedded.get(script.path));
}

TEST(PageAssets, GlobalHashIsTheScriptsSha256) {
  const PageAssets assets = config::embedded_page_assets();
  const StoredAsset& script = stored_script(assets);
  const auto plain = assets.get(script.path);
  ASSERT_TRUE(plain.has_value());
  const std::vector<CspHash> expected = {{CspKind::script, sha256_source(*plain)}};
  EXPECT_EQ(expected[0].text.size(), 53u);
  // The script's hash is global: it comes back for any document path, even one that is not stored.
  EXPECT_EQ(assets.csp_hashes("/index.html"), expected);
  EXPECT_EQ(assets.csp_hashes("/other.html"), expected);
}

TEST(PageAssets, DocumentHashesComeBeforeGlobalOnes) {
  const CspHash global{CspKind::script, "'sha256-g'"};
  const CspHash own{CspKind::style, "'sha256-o'"};
  const PageAssets assets({}, {global}, {{"/index.html", {own}}});
  // A document's own hashes come first, then the global ones; a path with none of its own gets
  // only the global list.
  EXPECT_EQ(assets.csp_hashes("/index.html"), (std::vector<CspHash>{own, global}));
  EXPECT_EQ(assets.csp_hashes("/x.html"), (std::vector<CspHash>{global}));
}

TEST(PageAssets, ContentTypesFollowTheExtension) {
  struct Case {
    const char* key;
    const char* type;
  };
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-Bd2g1Z4y.js", "text/javascript"},
      {"/assets/index.css", "text/css"},
      {"/vite.svg", "image/svg+xml"},
      {"/a.png", "image/png"},
      {"/a.json", "application/json"},
      {"/unknown.bin", "application/octet-stream"},
  };
  // The type is chosen by the key's extension, and an unknown one falls back to
  // application/octet-stream.
  for (const Case& c : cases) EXPECT_EQ(content_type(c.key), c.type) << c.key;
}

}  // namespace
}  // namespace qv::shell
