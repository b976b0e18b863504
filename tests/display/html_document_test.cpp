// The document the browser loads: the wrapping, the conversion of plain
// text, the character set, and the size of the block.
#include "display/html_document.h"

#include <gtest/gtest.h>

#include <string>

#include "display/html_text.h"
#include "platform/memory.h"

namespace {

const std::string kPrefix = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
const std::string kHead = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";
const std::string kBom = "\xEF\xBB\xBF";

std::string Build(const std::string& text, bool utf8) {
  HtmlDocument d;
  EXPECT_TRUE(BuildHtmlDocument(text.c_str(), utf8, d));
  if (d.Bytes == nullptr) return "";
  EXPECT_EQ(d.Capacity, HtmlWorkSize(text.size()));
  EXPECT_LT(d.Length, d.Capacity);
  std::string out(d.Bytes, d.Length);
  // The rest of the block stays zero-filled.
  for (size_t i = d.Length; i < d.Capacity; ++i) {
    if (d.Bytes[i] != 0) {
      ADD_FAILURE() << "byte " << i << " after the document is not zero";
      break;
    }
  }
  FreeHtmlDocument(d);
  return out;
}

struct DocumentCase {
  const char* text;
  const char* utf8;   // the document after the byte order mark
  const char* ansi;   // the document without a head
};

TEST(BuildHtmlDocument, WrapsConvertsAndDeclaresTheCharset) {
  const std::string p = kPrefix;
  const std::string h = kHead;
  const struct {
    std::string text, utf8, ansi;
  } cases[] = {
      // Plain text: the style prefix comes before "<html>".
      {"A\r\n\r\nB", p + "<html>" + h + "A<br>B</html>", p + "<html>A<br>B</html>"},
      {"A  B", p + "<html>" + h + "A &nbsp;B</html>", p + "<html>A &nbsp;B</html>"},
      {"  lead", p + "<html>" + h + " &nbsp;lead</html>", p + "<html> &nbsp;lead</html>"},
      // HTML is left as it is.
      {"<b>x</b>  y", "<html>" + h + "<b>x</b>  y</html>", "<html><b>x</b>  y</html>"},
      // A whole document, after spaces and in capitals, brings its own tags.
      {"  <HTML><body>x</body></HTML>", "<html>" + h + "<body>x</body></HTML>", "<html><body>x</body></HTML>"},
      {"<html>only an opening tag", p + "<html>" + h + "only an opening tag", p + "<html>only an opening tag"},
      {"<htm>short</i>", "<html>" + h + "<htm>short</i></html>", "<html><htm>short</i></html>"},
      {"", p + "<html>" + h + "</html>", p + "<html></html>"},
      {"x", p + "<html>" + h + "x</html>", p + "<html>x</html>"},
      // ANSI characters become UTF-8 (code page 1252 here).
      {"caf\xE9 \x80", p + "<html>" + h + "caf\xC3\xA9 \xE2\x82\xAC</html>", p + "<html>caf\xE9 \x80</html>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Build(c.text, true), kBom + c.utf8) << '"' << c.text << '"';
    EXPECT_EQ(Build(c.text, false), c.ansi) << '"' << c.text << '"';
  }
}

TEST(BuildHtmlDocument, FailedConversionKeepsAnsiAndSpoilsTheCharset) {
  // The conversion needs a UTF-16 copy of the expanded document, which a
  // text of spaces makes larger than the block: refuse anything larger.
  const std::string text = std::string(100, ' ') + "\xE9";
  SetAllocationLimitForTesting(HtmlWorkSize(text.size()));
  HtmlDocument d;
  bool built = BuildHtmlDocument(text.c_str(), true, d);
  SetAllocationLimitForTesting(0);
  ASSERT_TRUE(built);
  std::string doc(d.Bytes, d.Length);
  FreeHtmlDocument(d);
  std::string spoiled = kHead;
  spoiled.replace(spoiled.find("utf-8"), 1, "_");
  std::string body = " ";
  for (int i = 1; i < 100; ++i) body += "&nbsp;";
  EXPECT_EQ(doc, kPrefix + "<html>" + spoiled + body + "\xE9</html>");
}

TEST(BuildHtmlDocument, NothingWithoutMemoryForTheBlock) {
  SetAllocationLimitForTesting(100);
  HtmlDocument d;
  bool built = BuildHtmlDocument("any text", true, d);
  SetAllocationLimitForTesting(0);
  EXPECT_FALSE(built);
  EXPECT_EQ(d.Bytes, nullptr);
}

TEST(BuildHtmlDocument, OneMebibyteTextsFitTheBlock) {
  const size_t n = size_t(1) << 20;
  // Spaces: the largest expansion of plain text.
  std::string doc = Build(std::string(n, ' '), true);
  EXPECT_EQ(doc.size(), 3 + kPrefix.size() + 6 + kHead.size() + 1 + 6 * (n - 1) + 7);
  EXPECT_EQ(doc.substr(doc.size() - 13), "&nbsp;</html>");
  // The euro sign: one byte of ANSI, three of UTF-8.
  doc = Build(std::string(n, '\x80'), true);
  EXPECT_EQ(doc.size(), 3 + kPrefix.size() + 6 + kHead.size() + 3 * n + 7);
  // HTML is not expanded at all.
  std::string html = "<p>" + std::string(n - 7, 'a') + "</p>";
  EXPECT_EQ(Build(html, false).size(), 6 + n + 7);
}

struct PlatformCase {
  bool win9x;
  uint32_t build;
  bool utf8;
};

TEST(BrowserReadsUtf8, AllButTheFirst9xRelease) {
  const PlatformCase cases[] = {
      {true, 950, false},
      {true, 0x04000000u | 950, false},     // the high word holds the version
      {true, 1997, false},
      {true, 1998, true},
      {true, 0x040A0000u | 2222, true},
      {false, 100, true},
      {false, 7601, true},
  };
  for (const PlatformCase& c : cases)
    EXPECT_EQ(BrowserReadsUtf8(c.win9x, c.build), c.utf8) << c.win9x << ' ' << c.build;
}

}  // namespace
