// Recognising HTML, plain text to HTML, HTML to plain text, and the text that
// the dialogs show when no browser is there.
#include "display/html_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory.h"

namespace {

const std::string kPrefix = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

// Converts in a buffer of exactly the documented size, so that a write past
// it is caught by the sanitizer.
std::string ToHtml(const std::string& text) {
  size_t size = HtmlWorkSize(text.size());
  char* buffer = static_cast<char*>(MemAlloc(size));
  MemCopy(buffer, text.c_str(), text.size() + 1);
  EXPECT_TRUE(TextToHtml(buffer, size));
  std::string out(buffer);
  MemFree(buffer);
  return out;
}

std::string ToText(const std::string& html) {
  char* out = HtmlToText(html.c_str());
  EXPECT_NE(out, nullptr);
  std::string result = out != nullptr ? out : "";
  MemFree(out);
  return result;
}

// An exactly sized heap copy: any look past the terminator is caught.
struct HeapText {
  char* Text;
  explicit HeapText(const std::string& s) : Text(static_cast<char*>(MemAlloc(s.size() + 1))) {
    MemCopy(Text, s.c_str(), s.size() + 1);
  }
  ~HeapText() { MemFree(Text); }
};

struct LooksCase {
  const char* text;
  bool html;
};

TEST(LooksLikeHtml, NeedsAClosingTagWithinReach) {
  const std::string name17(17, 'x');
  const std::string name18(18, 'x');
  const LooksCase cases[] = {
      {"plain text ending in a tag</p>", true},
      {"<b>bold</b> words", true},
      {"</>", true},                                   // '>' two after '<': an empty name
      {"a < b and c > d", false},                      // no '/' after a '<'
      {"x << / >", false},
      {"text ends with </", false},
      {"</p", false},
      {"<", false},
      {"", false},
      {"/p>", false},
      {"< /p>", false},
  };
  for (const LooksCase& c : cases) {
    HeapText t(c.text);
    EXPECT_EQ(LooksLikeHtml(t.Text), c.html) << '"' << c.text << '"';
  }
  // The '>' 19 characters after the '<' still counts; 20 does not.
  HeapText reach19(("a</" + name17 + ">").c_str());
  HeapText reach20(("a</" + name18 + ">").c_str());
  EXPECT_TRUE(LooksLikeHtml(reach19.Text));
  EXPECT_FALSE(LooksLikeHtml(reach20.Text));
  // A "</" whose '>' is too far does not hide a later one that is near.
  HeapText later(("</" + name18 + "> and </i>").c_str());
  EXPECT_TRUE(LooksLikeHtml(later.Text));
}

struct ConvertCase {
  const char* text;
  const char* html;   // what follows the style prefix
};

TEST(TextToHtml, LineBreakRunsAndSpaceRuns) {
  const ConvertCase cases[] = {
      {"A\r\n\r\nB", "A<br>B"},
      {"A\r\n\r\n\r\nB", "A<br><br>B"},
      {"A\r\n\r\n\r\n\r\nB", "A<br><br><br>B"},
      {"A\r\nB", "A\r\nB"},                        // one pair stays for HTML to show as a space
      {"\r\n\r\n", "<br>"},
      {"A\r\n\r", "A\r\n\r"},                      // cut short at the end: copied
      {"A\r\n\r\n\r", "A<br>\r"},
      {"A\n\nB\r\rC", "A\n\nB\r\rC"},              // only CR LF pairs count
      {"A  B", "A &nbsp;B"},
      {"A   B", "A &nbsp;&nbsp;B"},
      {"  A", " &nbsp;A"},                         // the first character is never a second space
      {" ", " "},
      {"A \r\n\r\n B", "A <br> B"},                // the run breaks the spaces apart
      {"a < b & c > d", "a < b & c > d"},
      {"tab\t\tstays", "tab\t\tstays"},
      {"", ""},
      {"x", "x"},
  };
  for (const ConvertCase& c : cases) EXPECT_EQ(ToHtml(c.text), kPrefix + c.html) << '"' << c.text << '"';
}

TEST(TextToHtml, PrefixIsExactly54Bytes) {
  EXPECT_EQ(kPrefix.size(), 54u);
  EXPECT_EQ(kTextToHtmlPrefixLength, 54u);
  EXPECT_EQ(ToHtml(""), kPrefix);
}

TEST(TextToHtml, RefusesWhatDoesNotFitAndKeepsTheText) {
  const std::string text = "A  B";
  const std::string html = kPrefix + "A &nbsp;B";
  char exact[128];
  EXPECT_EQ(TextToHtmlInto(text.c_str(), exact, html.size() + 1), static_cast<ptrdiff_t>(html.size()));
  EXPECT_EQ(std::string(exact), html);
  EXPECT_EQ(TextToHtmlInto(text.c_str(), exact, html.size()), -1);

  char buffer[64];
  MemCopy(buffer, text.c_str(), text.size() + 1);
  EXPECT_FALSE(TextToHtml(buffer, html.size()));
  EXPECT_EQ(std::string(buffer), text);
}

TEST(TextToHtml, WorstCaseFitsTheWorkSize) {
  // All spaces: every one after the first becomes six bytes.
  for (size_t n : {size_t(0), size_t(1), size_t(1000), size_t(1) << 20}) {
    std::string spaces(n, ' ');
    std::string html = ToHtml(spaces);
    EXPECT_EQ(html.size(), 54 + (n > 0 ? 6 * n - 5 : 0)) << n;
    EXPECT_LT(html.size(), HtmlWorkSize(n)) << n;
  }
}

TEST(HtmlWorkSize, SixTimesPlus256OrNothing) {
  EXPECT_EQ(HtmlWorkSize(0), 256u);
  EXPECT_EQ(HtmlWorkSize(10), 316u);
  const size_t kMax = static_cast<size_t>(-1);
  EXPECT_EQ(HtmlWorkSize(kMax / 6), 0u);
  EXPECT_EQ(HtmlWorkSize(kMax), 0u);
  EXPECT_EQ(HtmlWorkSize((kMax - 256) / 6), (kMax - 256) / 6 * 6 + 256);
}

struct ReduceCase {
  const char* html;
  const char* text;
};

TEST(HtmlToText, TagsEntitiesAndWhiteSpace) {
  const std::string name18(18, 'x');
  const std::string name19(19, 'x');
  const ReduceCase cases[] = {
      {"A&nbsp;B", "AB"},
      {"A & B", "A & B"},                                      // no ';' in reach: an ordinary '&'
      {"&nbsp;several words here; more", "several words here; more"},
      {"a&amp;b;c", "ab;c"},                                   // through the first ';' only
      {"a&", "a&"},
      {"one</p>two", "one\r\n\r\ntwo"},
      {"one</P>two", "one\r\n\r\ntwo"},
      {"a<br>b", "a\r\nb"},
      {"a<BR>b", "a\r\nb"},
      {"a<br/>b", "ab"},                                       // not "<br>": gone without trace
      {"a<style>p{color:red}</style>b", "ab"},
      {"a<STYLE>p{}</Style>b", "ab"},
      {"a<style>never closed </p> b", "a"},
      {"a<style>x</style", "a"},
      {"A\r\nB", "A B"},
      {"A\nB\rC", "A B C"},
      {"A  \r\n  B", "A B"},
      {" lead", " lead"},
      {"\r\n", " "},
      {"<b>bold</b> and <i>it</i>", "bold and it"},
      {"a<unclosed tag", "a"},
      {"a>b", "a>b"},
      {"<p>Hello</p><p>World</p>", "Hello\r\n\r\nWorld\r\n\r\n"},
      {"line<br> next", "line\r\n next"},
      {"", ""},
  };
  for (const ReduceCase& c : cases) EXPECT_EQ(ToText(c.html), c.text) << '"' << c.html << '"';
  // The ';' 19 characters after the '&' ends an entity; 20 is too far.
  EXPECT_EQ(ToText("a&" + name18 + ";b"), "ab");
  EXPECT_EQ(ToText("a&" + name19 + ";b"), "a&" + name19 + ";b");
}

TEST(HtmlToText, NeverLongerThanItsInput) {
  const char* inputs[] = {"</p></p></p>", "<br><br>", "\r\n\r\n", "x</p>", "&</p>;"};
  for (const char* html : inputs) {
    HeapText t(html);
    char* out = HtmlToText(t.Text);
    ASSERT_NE(out, nullptr);
    EXPECT_LE(std::string(out).size(), std::string(html).size()) << html;
    MemFree(out);
  }
}

TEST(HtmlToText, NothingWhenMemoryIsShort) {
  SetAllocationLimitForTesting(8);
  char* out = HtmlToText("a much longer text than eight bytes");
  SetAllocationLimitForTesting(0);
  EXPECT_EQ(out, nullptr);
}

std::string Fallback(const std::string& text) {
  char* out = FallbackText(text.c_str());
  EXPECT_NE(out, nullptr);
  std::string result = out != nullptr ? out : "";
  MemFree(out);
  return result;
}

TEST(FallbackText, PlainTextReflowsAndHtmlLosesItsTags) {
  const ReduceCase cases[] = {
      // Single line breaks join lines, k pairs give k - 1 line breaks.
      {"First line\r\nsame paragraph\r\n\r\nSecond paragraph", "First line same paragraph\r\nSecond paragraph"},
      {"A\r\n\r\n\r\nB", "A\r\n\r\nB"},
      {"A    B", "A B"},
      {"  indented", " indented"},
      {"<b>Read</b> this</p>Then that", "Read this\r\n\r\nThen that"},
      {"HTML keeps\r\n\r\nno blank lines</i>", "HTML keeps no blank lines"},
      {"", ""},
      {"x", "x"},
  };
  for (const ReduceCase& c : cases) EXPECT_EQ(Fallback(c.html), c.text) << '"' << c.html << '"';
}

TEST(FallbackText, OneMebibyteOfText) {
  std::string text;
  while (text.size() < (size_t(1) << 20)) text += "word  word\r\n\r\n";
  text.resize(size_t(1) << 20);
  std::string plain = Fallback(text);
  EXPECT_EQ(plain.substr(0, 22), "word word\r\nword word\r\n");
  EXPECT_EQ(plain.find("  "), std::string::npos);
  EXPECT_EQ(plain.find("\r\n\r\n"), std::string::npos);
}

TEST(FallbackText, NothingWhenMemoryIsShort) {
  SetAllocationLimitForTesting(100);
  char* out = FallbackText("a text whose work buffer is far larger than a hundred bytes");
  SetAllocationLimitForTesting(0);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
