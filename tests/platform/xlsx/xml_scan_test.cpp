// The sheet scanner against expat: for every document both must report the same events,
// whatever the chunk and buffer sizes, and both must refuse the same malformed documents.

#include "platform/xlsx/xml_scan.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/xlsx/xml_part.hpp"
#include "platform/xlsx/zip_handles.hpp"
#include "test_workbook.hpp"

namespace qv::xlsx::detail {
namespace {

// Writes each event as text; adjacent text pieces are joined, since both parsers may split
// a text anywhere.
class Recorder final : public PartHandler {
 public:
  // Pending text is flushed first, so text before a tag is kept as its own bracketed piece.
  // Attributes are written in the order the parser gives them, which means the two parsers must
  // also agree on that order. For example, `<a x="1">` with no namespace records "<{}a {}x=[1]>".
  void start(std::string_view ns, std::string_view local, std::span<const Attribute> attributes) override {
    flush();
    events_ += "<{" + std::string(ns) + "}" + std::string(local);
    for (const auto& a : attributes)
      events_ += " {" + std::string(a.ns) + "}" + std::string(a.local) + "=[" + std::string(a.value) + "]";
    events_ += ">";
  }
  void end() override {
    flush();
    events_ += "</>";
  }
  // Text is only buffered here and reaches events_ on the next start, end or events() call. So
  // "ab" delivered as "a" then "b" records as "[ab]".
  void text(std::string_view text) override { pending_ += text; }

  // Call this after the scan ends, since text after the last tag is still in pending_ until it is
  // flushed.
  std::string events() {
    flush();
    return events_;
  }

 private:
  // Empty pending text writes nothing, so zero-length text pieces from either parser leave no "[]"
  // behind.
  void flush() {
    if (pending_.empty()) return;
    events_ += "[" + pending_ + "]";
    pending_.clear();
  }
  std::string events_;
  std::string pending_;
};

// Runs scan_xml with at most read_size bytes per read and a scanner buffer of buffer_size. For
// example, a 10-byte document with read_size 3 and enough capacity arrives as 3, 3, 3 and 1 bytes,
// then 0 once offset reaches the end.
Result<std::string> scan(const std::string& document, std::size_t read_size, std::size_t buffer_size) {
  std::size_t offset = 0;
  const ReadChunk read = [&](char* into, std::size_t capacity) -> Result<std::size_t> {
    // offset never passes document.size(), so the subtraction cannot wrap, and at the end it
    // yields a read of 0.
    const std::size_t n = std::min({capacity, read_size, document.size() - offset});
    std::copy_n(document.data() + offset, n, into);
    offset += n;
    return n;
  };
  Recorder recorder;
  auto outcome = scan_xml(read, recorder, buffer_size);
  if (!outcome) return std::unexpected(outcome.error());
  // Any outcome other than done becomes an error, so a document the scanner passes on as another
  // encoding fails the comparison instead of giving empty events.
  if (*outcome != ScanOutcome::done) return fail("other encoding");
  return recorder.events();
}

// Writes the document as part.xml into a zip in a temporary directory and keeps the archive open.
// Members are destroyed in reverse order, so archive_ goes before dir_.
class PartFile {
 public:
  explicit PartFile(const std::string& document) {
    path_ = dir_.file("part.zip");
    test_workbook::write_zip(path_, {{"part.xml", document}});
    archive_.reset(zip_open(path_.c_str(), ZIP_RDONLY, nullptr));
  }
  zip_t* archive() const { return archive_.get(); }

 private:
  test_workbook::TempDir dir_;
  std::string path_;
  ZipArchive archive_;
};

// Produces the reference events by reading the part through parse_part, the expat route.
Result<std::string> with_expat(const std::string& document) {
  PartFile file(document);
  Recorder recorder;
  auto parsed = parse_part(file.archive(), "part.xml", recorder);
  if (!parsed) return std::unexpected(parsed.error());
  return recorder.events();
}

// Reads the same part through stream_part, which the tests compare with the expat route.
Result<std::string> streamed(const std::string& document) {
  PartFile file(document);
  Recorder recorder;
  auto parsed = stream_part(file.archive(), "part.xml", recorder);
  if (!parsed) return std::unexpected(parsed.error());
  return recorder.events();
}

// Builds depth nested n elements around the text "deep". For example, nested(2) is
// "<n><n>deep</n></n>", so nested(20000) holds 20000 elements open at once.
std::string nested(int depth) {
  std::string xml;
  for (int i = 0; i < depth; ++i) xml += "<n>";
  xml += "deep";
  for (int i = 0; i < depth; ++i) xml += "</n>";
  return xml;
}

struct Document {
  const char* name;
  std::string xml;
};

// These documents must be accepted by both parsers. The long text and long attribute are many
// times the 16- and 61-byte buffers, so single tokens must survive buffer refills.
std::vector<Document> well_formed() {
  return {
      {"empty root", "<a/>"},
      {"declaration and attributes", R"(<?xml version="1.0" encoding="UTF-8"?><a x="1" y='2'>t</a>)"},
      {"single-quoted declaration", "<?xml version='1.0' encoding='utf-8' standalone='yes'?>\n<a/>"},
      {"byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?><a>x</a>"},
      {"references",
       R"(<a v="&lt;&amp;&#65;&#x42;&quot;&apos;&#0000000065;">&lt;x&gt; &#x1F600; &#233; &amp;amp;</a>)"},
      {"CDATA", "<a>x<![CDATA[<not> & markup ]]]>y<![CDATA[]]></a>"},
      {"comments and processing instructions",
       "<!-- c --><?pi data?>\n<a><!-- in --><?p?>x<!---->y</a><!-- after -->\n"},
      {"namespaces",
       R"(<x:a xmlns:x="urn:x" xmlns="urn:d"><b x:attr="1" plain="2"/><x:c xmlns:x="urn:y" x:q="3"/><x:d/></x:a>)"},
      {"default namespace undeclared", R"(<a xmlns="urn:d"><b xmlns=""><c/></b><d/></a>)"},
      {"declaration after use in the same tag", R"(<p:a p:x="1" xmlns:p="urn:p"/>)"},
      {"xml prefix", R"(<t xml:space="preserve"> x </t>)"},
      {"blanks inside tags", "<a  x = \"1\"\n\ty=\"2\" ></a >"},
      {"line ends in text", "<a>l1\r\nl2\rl3\n\r</a>"},
      {"line ends in attributes", "<a v=\"x\r\ny\tz\nw\rv\"/>"},
      {"non-ASCII text and names", "<a>h\xC3\xA9llo \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80</a>"},
      {"non-ASCII element name", "<\xC3\xA9l\xC3\xA9ment/>"},
      {"brackets and > in text", R"(<a v="a>b">c>d ]] ] ]>x]]</a>)"},
      {"deep nesting", nested(20000)},
      {"long text", "<a>" + std::string(100000, 'x') + "</a>"},
      {"long attribute", "<a v=\"" + std::string(70000, 'y') + "\"/>"},
      {"many attributes", R"(<a a="1" b="2" c="3" d="4" e="5" f="6" g="7"/>)"},
      {"sheet-like",
       R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
       R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>1.5</v></c></row></sheetData></worksheet>)"},
  };
}

// For each document, expat's events are the reference. The zip route and every pairing of read
// size with buffer size must match them exactly. Read sizes of 1, 2, 3 and 7 bytes put chunk edges
// inside names, references and multi-byte characters.
TEST(XmlScan, ReportsWhatExpatReports) {
  const std::size_t read_sizes[] = {1, 2, 3, 7, 64, scan_chunk_size};
  const std::size_t buffer_sizes[] = {16, 61, scan_chunk_size};
  for (const auto& doc : well_formed()) {
    const auto expected = with_expat(doc.xml);
    ASSERT_TRUE(expected.has_value()) << doc.name << ": " << expected.error().message;
    const auto through_zip = streamed(doc.xml);
    ASSERT_TRUE(through_zip.has_value()) << doc.name << ": " << through_zip.error().message;
    EXPECT_EQ(*through_zip, *expected) << doc.name;
    for (const std::size_t read_size : read_sizes)
      for (const std::size_t buffer_size : buffer_sizes) {
        // Only the deep nesting, long text and long attribute documents exceed 50000 bytes. For
        // those, read sizes 1, 2, 3 and 7 are skipped, leaving 64 and scan_chunk_size.
        if (doc.xml.size() > 50000 && read_size < 64) continue;  // slow, and covered by the short ones
        const auto got = scan(doc.xml, read_size, buffer_size);
        ASSERT_TRUE(got.has_value()) << doc.name << " read " << read_size << " buffer " << buffer_size << ": "
                                     << got.error().message;
        EXPECT_EQ(*got, *expected) << doc.name << " read " << read_size << " buffer " << buffer_size;
      }
  }
}

// Each malformed document must be refused by expat, by the zip route, and by scan_xml at read
// sizes 1, 5 and scan_chunk_size with the 16-byte buffer. Only the failure is checked, not which
// error is reported.
TEST(XmlScan, RefusesWhatExpatRefuses) {
  const Document malformed[] = {
      {"empty", ""},
      {"blanks only", "  \n"},
      {"unclosed root", "<a>"},
      {"truncated in a tag", "<a><b x=\"1"},
      {"truncated in a name", "<a><bcd"},
      {"mismatched end tag", "<a></b>"},
      {"end tag without start", "</a>"},
      {"unquoted attribute", "<a x=1/>"},
      {"attribute without value", "<a x/>"},
      {"attributes not separated", R"(<a x="1"y="2"/>)"},
      {"duplicate attribute", R"(<a x="1" x="2"/>)"},
      {"duplicate attribute by namespace", R"(<a xmlns:p="urn:1" xmlns:q="urn:1" p:x="1" q:x="2"/>)"},
      {"lone <", "<a><</a>"},
      {"< in attribute", "<a x='<'/>"},
      {"undefined entity", "<a>&nbsp;</a>"},
      {"unterminated reference", "<a>&lt</a>"},
      {"reference to NUL", "<a>&#0;</a>"},
      {"reference to a surrogate", "<a>&#xD800;</a>"},
      {"reference beyond Unicode", "<a>&#x110000;</a>"},
      {"control character", "<a>\x01</a>"},
      {"NUL bytes", std::string("\0\0\0\0<a/>", 8)},
      {"zeros in text", std::string("<a>\0\0</a>", 9)},
      {"invalid UTF-8", "<a>\xC3\x28</a>"},
      {"overlong UTF-8", "<a>\xC0\xAF</a>"},
      {"UTF-8 surrogate", "<a>\xED\xA0\x80</a>"},
      {"U+FFFE", "<a>\xEF\xBF\xBE</a>"},
      {"truncated UTF-8 at the end", "<a>\xE6\x97"},
      {"invalid UTF-8 in an attribute", "<a v=\"\xFF\"/>"},
      {"two roots", "<a/><b/>"},
      {"text before the root", "text<a/>"},
      {"text after the root", "<a/>text"},
      {"unbound element prefix", "<x:a/>"},
      {"unbound attribute prefix", R"(<a b:c="1"/>)"},
      {"undeclared prefix", R"(<a xmlns:p=""/>)"},
      {"document type declaration", "<!DOCTYPE a><a/>"},
      {"double hyphen in a comment", "<a><!-- x -- y --></a>"},
      {"]]> in text", "<a>]]></a>"},
      {"second XML declaration", R"(<?xml version="1.0"?><a><?xml version="1.0"?></a>)"},
      {"name starting with a digit", "<1a/>"},
      {"CDATA outside the root", "<![CDATA[x]]><a/>"},
      {"unclosed comment", "<a><!-- x</a>"},
  };
  for (const auto& doc : malformed) {
    EXPECT_FALSE(with_expat(doc.xml).has_value()) << doc.name << " (expat)";
    EXPECT_FALSE(streamed(doc.xml).has_value()) << doc.name;
    for (const std::size_t read_size : {std::size_t{1}, std::size_t{5}, scan_chunk_size})
      EXPECT_FALSE(scan(doc.xml, read_size, 16).has_value()) << doc.name << " read " << read_size;
  }
}

TEST(XmlScan, LeavesOtherEncodingsToExpat) {
  // Latin-1 bytes E9 in both the attribute and the text; the expected events hold each as the
  // UTF-8 pair C3 A9.
  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a v=\"\xE9\">\xE9t\xE9</a>";
  // UTF-16LE with a byte-order mark: <a>é</a>
  const std::string utf16 = std::string("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0", 18);
  struct Case {
    const char* name;
    std::string xml;
    const char* events;
  };
  // Each case pairs a document with the UTF-8 events stream_part must produce once scan_xml has
  // declined it.
  const Case cases[] = {
      {"ISO-8859-1", latin1, "<{}a {}v=[\xC3\xA9]>[\xC3\xA9t\xC3\xA9]</>"},
      {"UTF-16", utf16, "<{}a>[\xC3\xA9]</>"},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    std::size_t offset = 0;
    // Unlike scan(), this reader fills the whole capacity it is offered, limited only by the bytes
    // left.
    const ReadChunk read = [&](char* into, std::size_t capacity) -> Result<std::size_t> {
      const std::size_t n = std::min(capacity, c.xml.size() - offset);
      std::copy_n(c.xml.data() + offset, n, into);
      offset += n;
      return n;
    };
    // No buffer size is passed, so scan_xml's default is used.
    const auto outcome = scan_xml(read, recorder);
    ASSERT_TRUE(outcome.has_value()) << c.name;
    EXPECT_EQ(*outcome, ScanOutcome::other_encoding) << c.name;
    // The scanner must report no events before giving up, otherwise they would appear ahead of the
    // ones stream_part produces.
    EXPECT_EQ(recorder.events(), "") << c.name;
    const auto got = streamed(c.xml);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message;
    EXPECT_EQ(*got, c.events) << c.name;
  }
}

// A handler that stops the scan: no event follows and its reason is the error.
TEST(XmlScan, StopsWhenTheHandlerStops) {
  // Calls stop on the second start, the one for b. When starts stays at 2, it shows neither parser
  // delivered c or d afterwards.
  class Stopper final : public PartHandler {
   public:
    int starts = 0;
    void start(std::string_view, std::string_view, std::span<const Attribute>) override {
      if (++starts == 2) stop("enough");
    }
    void end() override {}
    void text(std::string_view) override {}
  };
  // Repeats the check through parse_part and stream_part, each with a fresh PartFile.
  for (const bool through_expat : {false, true}) {
    PartFile file("<a><b/><c/><d/></a>");
    Stopper stopper;
    const auto parsed = through_expat ? parse_part(file.archive(), "part.xml", stopper)
                                      : stream_part(file.archive(), "part.xml", stopper);
    ASSERT_FALSE(parsed.has_value());
    // The stop reason only has to appear inside the error message, not equal it.
    EXPECT_NE(parsed.error().message.find("enough"), std::string::npos) << parsed.error().message;
    EXPECT_EQ(stopper.starts, 2);
  }
}

}  // namespace
}  // namespace qv::xlsx::detail
