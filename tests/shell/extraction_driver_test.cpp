// The comment that the dialog reads at start-up, before anything else
// touches the archive: with encrypted headers it is reached only through
// the header password prompt.
#include "shell/extraction_driver.h"

#include <utility>

#include "extract/extract_fixture.h"
#include "platform/memory.h"
#include "shell/sfx_settings.h"
#include "tools/zorpack/archive_encryption.h"

namespace extract_test {
namespace {

const char kScript[] = "Title=Encrypted installer\r\nSilent=1\r\n";

// Each call bumps a shared uint8_t counter into the first byte, so successive archives get
// different salts; the counter wraps after 255.
zorpack::Salt CountingSalt() {
  static uint8_t n = 0;
  n++;
  return zorpack::Salt{n, 2, 3, 4, 5, 6, 7, 8};
}

// Records each password request: its kind and label.
class PromptRecorder : public ScriptedUi {
 public:
  // Kind and label of every AskPassword call, in call order.
  std::vector<std::pair<int, std::string>> Asked;
  bool AskPassword(PasswordKind kind, const char* label, char* password, size_t size) override {
    Asked.emplace_back(kind, label);
    return ScriptedUi::AskPassword(kind, label, password, size);
  }
};

class StartupCommentTest : public ExtractTest {
 protected:
  void TearDown() override {
    // Nulled after freeing: the loop calls TearDown by hand and the framework calls it again, so
    // no block is freed twice.
    MemFree(Settings.CommentText);
    Settings.CommentText = nullptr;
    Settings.CommentLength = 0;
    ExtractTest::TearDown();
  }
  std::string Comment() const {
    // An unset comment reads as the empty string, which the wrong-password case expects.
    return Settings.CommentText == nullptr ? "" : std::string(Settings.CommentText, Settings.CommentLength);
  }
};

TEST_F(StartupCommentTest, EncryptedHeadersAskForThePasswordOnce) {
  struct Case {
    const char* what;
    bool headers, commentData;
    const char* password;
    size_t asked;
    const char* comment;
    int code;
  };
  const Case cases[] = {
      {"plain archive", false, false, "secret", 0, kScript, 0},
      {"encrypted headers", true, false, "secret", 1, kScript, 0},
      {"encrypted headers and comment data", true, true, "secret", 1, kScript, 0},
      {"wrong password", true, false, "wrong", 1, "", 3},
  };
  for (uint8_t version : {29, 36}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", version " + std::to_string(version));
      // A fresh fixture for each of the eight version-and-case runs, so no comment or code carries
      // over from the previous run.
      TearDown();
      SetUp();
      ArchiveWriter w;
      w.Crypto = zorpack::MakeEncryption("secret", version, CountingSalt);
      if (c.headers) zorpack::EncryptHeaders(w, version);
      EntryOptions comment;
      comment.Name = "CMT";
      comment.Attributes = 0;
      comment.Encrypted = c.commentData;
      if (c.commentData) comment.NeededVersion = version;
      w.AddService(comment, Text(kScript));
      w.AddFile(Named("a.txt"), Text("payload"));
      w.AddEnd();
      Save(w);
      PromptRecorder ui;
      ui.Password = c.password;
      ReadComment(ArchivePath().c_str(), ui);
      // ASSERT ends the case before Asked[0] is read if the count is wrong; encrypted comment data
      // still expects only one prompt.
      ASSERT_EQ(ui.Asked.size(), c.asked);
      if (c.asked > 0) {
        // The one prompt is for the headers and is labelled with the archive path.
        EXPECT_EQ(ui.Asked[0], std::make_pair(int(PasswordForHeaders), ArchivePath()));
      }
      // The wrong password leaves no comment, so Comment() gives the empty string.
      EXPECT_EQ(Comment(), c.comment);
      EXPECT_EQ(Code(), c.code);
    }
  }
}

}  // namespace
}  // namespace extract_test
