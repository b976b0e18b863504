// Encrypted archives end to end through the extraction job: entries and
// block headers encrypted by zorpack's writer with keys from the module's
// own derivation, then extracted with the right password, a wrong one, or
// none. Both key-derivation modes are covered with a password long enough
// for them to give different keys (40 characters), so that a job which
// picked the wrong mode for a version would fail here.
#include "extract/job_crypt.h"

#include <algorithm>
#include <memory>

#include "crypt/key_deriver.h"
#include "extract/job_decoder.h"
#include "extract_fixture.h"
#include "tools/zorpack/archive_encryption.h"
#include "tools/zorpack/lz_encoder.h"
#include "tools/zorpack/zor_crypt_encode.h"

namespace extract_test {
namespace {

const std::string kShort = "secret";
const std::string kLong40 = "a forty character password: 0123456789ab";
static_assert(sizeof("a forty character password: 0123456789ab") == 41, "40 characters");

// Deterministic salts, different for every block and entry.
zorpack::Salt NextSalt() {
  static uint32_t counter = 0x1000;
  ++counter;
  return zorpack::Salt{uint8_t(counter), uint8_t(counter >> 8), 0x5A, 1, 2, 3, 4, 5};
}

Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Runs and repeats, so that the LZ coder finds matches.
    b[i] = static_cast<uint8_t>((i % 700 < 350) ? (i / 7) & 0x3F : x >> 24);
  }
  return b;
}

EntryOptions Encrypted(const std::string& name, uint8_t version) {
  EntryOptions o = Named(name);
  o.Encrypted = true;
  o.NeededVersion = version;
  return o;
}

// An LZ packer whose coder state runs on from entry to entry, as a solid
// archive needs.
zorpack::Packer LzPacker(uint8_t version) {
  auto encoder = std::make_shared<LzEncoder>();
  zorpack::Packer p;
  p.MethodCode = 0x33;
  p.NeededVersion = version;
  p.Pack = [encoder](const Bytes& data, bool solid) { return encoder->Compress(data.data(), data.size(), solid); };
  return p;
}

class JobCryptTest : public ExtractTest {
 protected:
  ArchiveWriter Writer(const std::string& password, uint8_t version, bool headers = false) {
    ArchiveWriter w;
    w.Crypto = zorpack::MakeEncryption(password, version, NextSalt);
    if (headers) zorpack::EncryptHeaders(w, version);
    return w;
  }

  // Extracts test.zor with the password in the options (headers and
  // entries get it from there) or, with viaPrompt, only from the prompt.
  void RunWithPassword(const std::string& password, bool viaPrompt = false, const char* mask = "*",
                       bool withDecoder = false) {
    std::unique_ptr<ExtractOptions> options(new ExtractOptions());
    options->CommandLetter = 'X';
    options->IncludeMasks.Add(mask);
    options->ArchiveNames.Add(ArchivePath().c_str());
    if (viaPrompt) {
      Ui.Password = password;
    } else {
      StrCopyBounded(options->OptionsPassword, password.c_str(), kPasswordSize);
    }
    std::unique_ptr<ExtractJob> job(new ExtractJob(Ui));
    std::unique_ptr<JobDecoder> decoder;
    if (withDecoder) {
      decoder.reset(new JobDecoder(job->Stream()));
      job->SetDecoder(decoder->Get());
    }
    job->RunJob(*options);
    FilesExtracted = job->FilesExtracted;
    job.reset();
    // What the log shows never holds the password.
    for (const auto* lines : {&Sink.Lines, &Sink.Errors})
      for (const std::string& line : *lines)
        EXPECT_EQ(line.find(password), std::string::npos) << line;
  }

  std::string EncryptedCrc(const std::string& name) const {
    return "CRC failed in the encrypted file " + name + " (wrong password ?)";
  }
};

// ------------------------------------------------------------ entries

TEST_F(JobCryptTest, EncryptedStoredEntriesWithTheRightPassword) {
  struct Case {
    const char* what;
    std::string password;
    uint8_t version;
    bool viaPrompt;
  } cases[] = {
      {"version 29", kShort, 29, false},
      {"version 36", kShort, 36, false},
      {"version 29, 40 characters: the in-place hash mode changes the key", kLong40, 29, false},
      {"version 36, 40 characters", kLong40, 36, false},
      {"password from the prompt, asked once for all entries", kShort, 36, true},
  };
  const Bytes big = Pattern(200003, 7);   // not a multiple of 16, several stored blocks
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ArchiveWriter w = Writer(c.password, c.version);
    w.AddFile(Encrypted("a.txt", c.version), Text("first"));
    w.AddFile(Named("plain.txt"), Text("not encrypted"));
    w.AddFile(Encrypted("big.bin", c.version), big);
    w.AddFile(Encrypted("empty.dat", c.version), Bytes());
    w.AddEnd();
    Save(w);
    RunWithPassword(c.password, c.viaPrompt);
    EXPECT_EQ(Code(), 0) << AllErrors();
    EXPECT_TRUE(Sink.Errors.empty()) << AllErrors();
    EXPECT_EQ(Ui.PasswordAsked, c.viaPrompt ? 1 : 0);
    EXPECT_EQ(Read("a.txt"), "first");
    EXPECT_EQ(Read("plain.txt"), "not encrypted");
    EXPECT_EQ(Read("big.bin"), std::string(big.begin(), big.end()));
    EXPECT_EQ(Tree(), (std::set<std::string>{"a.txt", "plain.txt", "big.bin", "empty.dat"}));
  }
}

// An encrypted entry without a salt keys from the password alone.
TEST_F(JobCryptTest, EncryptedEntryWithoutASalt) {
  ArchiveWriter w;
  EntryOptions o = Named("nosalt.txt");
  o.ExtraFlags = zorpack::kEntryEncrypted;
  o.NeededVersion = 29;
  o.Packing = zorpack::Packer();
  o.Packing->Pack = [](const Bytes& data, bool) {
    ZorCryptEncoder encoder;
    EXPECT_TRUE(encoder.Init(kLong40.c_str(), nullptr, 29));
    Bytes out = data;
    out.resize(ZorCryptEncoder::PaddedSize(out.size()));
    encoder.Encrypt(out.data(), out.size());
    return out;
  };
  w.AddFile(o, Text("keyed by the password alone"));
  w.AddEnd();
  Save(w);
  RunWithPassword(kLong40);
  EXPECT_EQ(Code(), 0) << AllErrors();
  EXPECT_EQ(Read("nosalt.txt"), "keyed by the password alone");
}

// A wrong password decrypts to garbage: each encrypted entry fails its CRC
// with the text that suggests the password, and is not kept; plain entries
// are still extracted.
TEST_F(JobCryptTest, WrongPasswordFailsEachEncryptedEntry) {
  for (uint8_t version : {29, 36}) {
    SCOPED_TRACE(version);
    TearDown();
    SetUp();
    ArchiveWriter w = Writer(kLong40, version);
    w.AddFile(Encrypted("a.txt", version), Text("first"));
    w.AddFile(Named("plain.txt"), Text("not encrypted"));
    w.AddFile(Encrypted("b.bin", version), Pattern(5000, 3));
    w.AddEnd();
    Save(w);
    RunWithPassword("Tr0ub4dor");
    EXPECT_EQ(Sink.Errors, (std::vector<std::string>{EncryptedCrc("a.txt"), EncryptedCrc("b.bin")}));
    EXPECT_EQ(Code(), 3);
    EXPECT_EQ(Tree(), std::set<std::string>{"plain.txt"});
  }
  // The other derivation mode is a wrong key as well: the same 40-character
  // password under version 36 of a version-29 entry.
  TearDown();
  SetUp();
  ArchiveWriter w = Writer(kLong40, 29);
  EntryOptions lying = Encrypted("a.txt", 29);
  w.AddFile(lying, Text("first"));
  w.AddEnd();
  Bytes bytes = w.Build();
  // NeededVersion is at offset 24 of the entry header (marker 7 + main 13).
  size_t versionAt = 7 + 13 + 24;
  ASSERT_EQ(bytes[versionAt], 29);
  bytes[versionAt] = 36;
  // Keep the header check valid, so that only the key is wrong.
  size_t length = bytes[7 + 13 + 5] | (bytes[7 + 13 + 6] << 8);
  Bytes header(bytes.begin() + 20, bytes.begin() + 20 + length);
  uint16_t check = ArchiveWriter::HeaderCheck(header, header.size());
  bytes[20] = uint8_t(check);
  bytes[21] = uint8_t(check >> 8);
  SaveBytes(bytes);
  RunWithPassword(kLong40);
  EXPECT_EQ(Sink.Errors, std::vector<std::string>{EncryptedCrc("a.txt")});
  EXPECT_EQ(Code(), 3);
}

// LZ-compressed entries are decrypted as the decoder pulls them (in pieces
// that keep the cipher chain aligned); in a solid archive every entry is
// decrypted, the ones not selected too, so that the later ones decode.
TEST_F(JobCryptTest, CompressedAndSolidEncryptedEntries) {
  for (bool solid : {false, true}) {
    for (uint8_t version : {29, 36}) {
      SCOPED_TRACE(std::string(solid ? "solid" : "not solid") + " version " + std::to_string(version));
      TearDown();
      SetUp();
      ArchiveWriter w = Writer(kLong40, version);
      w.DefaultPacker = LzPacker(version);
      if (solid) w.Main.Flags |= zorpack::kMainSolid;
      const Bytes one = Pattern(150000, 1), two = Pattern(70001, 2), three = Pattern(90000, 1);
      w.AddFile(Encrypted("one.bin", version), one);
      w.AddFile(Encrypted("two.bin", version), two);
      w.AddFile(Encrypted("three.bin", version), three);   // copies from one.bin when solid
      w.AddEnd();
      Save(w);
      RunWithPassword(kLong40, false, solid ? "three.bin" : "*", true);
      EXPECT_EQ(Code(), 0) << AllErrors();
      EXPECT_TRUE(Sink.Errors.empty()) << AllErrors();
      EXPECT_EQ(Read("three.bin"), std::string(three.begin(), three.end()));
      if (solid) {
        EXPECT_EQ(Ui.Entries, (std::vector<std::string>{"Skipping one.bin", "Skipping two.bin",
                                                        "Extracting three.bin"}));
      } else {
        EXPECT_EQ(Read("one.bin"), std::string(one.begin(), one.end()));
        EXPECT_EQ(Read("two.bin"), std::string(two.begin(), two.end()));
      }
    }
  }
  // A wrong password in a solid archive fails every entry written.
  TearDown();
  SetUp();
  ArchiveWriter w = Writer(kShort, 36);
  w.DefaultPacker = LzPacker(36);
  w.Main.Flags |= zorpack::kMainSolid;
  w.AddFile(Encrypted("one.bin", 36), Pattern(20000, 1));
  w.AddFile(Encrypted("two.bin", 36), Pattern(20000, 2));
  w.AddEnd();
  Save(w);
  RunWithPassword("Tr0ub4dor", false, "*", true);
  EXPECT_EQ(Sink.Errors, (std::vector<std::string>{EncryptedCrc("one.bin"), EncryptedCrc("two.bin")}));
  EXPECT_EQ(Code(), 3);
  EXPECT_TRUE(Tree().empty());
}

// ------------------------------------------------------------ headers

TEST_F(JobCryptTest, EncryptedHeadersWithTheRightPassword) {
  struct Case {
    const char* what;
    std::string password;
    uint8_t version;
    bool viaPrompt;
  } cases[] = {
      {"version 29", kLong40, 29, false},
      {"version 36", kLong40, 36, false},
      {"asked once: the header password serves the entries too", kShort, 36, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ArchiveWriter w = Writer(c.password, c.version, true);
    w.AddComment(Text("a comment between the main header and the entries"));
    w.AddDirectory(Folder("docs"));
    w.AddFile(Encrypted("docs\\a.txt", c.version), Text("first"));
    w.AddFile(Named("plain.txt"), Text("header encrypted, data not"));
    w.AddService(Named("RR"), Text("recovery data is passed over"));
    EntryOptions big = Encrypted("big.bin", c.version);
    big.HighSizes = true;
    w.AddFile(big, Pattern(70000, 5));
    w.AddEnd(zorpack::EndOptions{zorpack::kEndDataCrc | zorpack::kEndVolumeIndex, 0x12345678, 0});
    Save(w);
    RunWithPassword(c.password, c.viaPrompt);
    EXPECT_EQ(Code(), 0) << AllErrors();
    EXPECT_TRUE(Sink.Errors.empty()) << AllErrors();
    EXPECT_EQ(Ui.PasswordAsked, c.viaPrompt ? 1 : 0);
    EXPECT_EQ(Tree(), (std::set<std::string>{"docs", "docs/a.txt", "plain.txt", "big.bin"}));
    EXPECT_EQ(Read("docs/a.txt"), "first");
    EXPECT_EQ(Read("plain.txt"), "header encrypted, data not");
    Bytes expected = Pattern(70000, 5);
    EXPECT_EQ(Read("big.bin"), std::string(expected.begin(), expected.end()));
  }
}

// A wrong header password makes the first header after the main header
// fail: the archive's name with the password hint, exit code 3, the
// archive closed and nothing extracted.
TEST_F(JobCryptTest, WrongHeaderPasswordFailsTheFirstHeader) {
  for (uint8_t version : {29, 36}) {
    SCOPED_TRACE(version);
    TearDown();
    SetUp();
    ArchiveWriter w = Writer(kLong40, version, true);
    w.AddFile(Encrypted("a.txt", version), Text("first"));
    w.AddFile(Named("plain.txt"), Text("plain"));
    w.AddEnd();
    Save(w);
    RunWithPassword(kLong40.substr(0, 39));
    EXPECT_EQ(DistinctErrors(), std::vector<std::string>{EncryptedCrc(ArchivePath())});
    EXPECT_EQ(Code(), 3);
    EXPECT_TRUE(Tree().empty());
    EXPECT_EQ(Ui.Entries, std::vector<std::string>{});
  }
}

// Some writers leave the encrypted end block with a check that fails and
// seven zero bytes at its end; it is accepted. The same block with a
// non-zero last byte is a failed header.
TEST_F(JobCryptTest, EncryptedEndBlockExcusedByItsZeroTail) {
  for (bool zeroTail : {true, false}) {
    SCOPED_TRACE(zeroTail);
    TearDown();
    SetUp();
    ArchiveWriter w = Writer(kShort, 36, true);
    w.AddFile(Encrypted("a.txt", 36), Text("first"));
    w.AddRaw(zorpack::ZeroTailEndBlock(kShort, 36, NextSalt(), zeroTail));
    Save(w);
    RunWithPassword(kShort);
    EXPECT_EQ(Read("a.txt"), "first");
    if (zeroTail) {
      EXPECT_TRUE(Sink.Errors.empty()) << AllErrors();
      EXPECT_EQ(Code(), 0);
    } else {
      EXPECT_EQ(Sink.Errors, std::vector<std::string>{EncryptedCrc(ArchivePath())});
      EXPECT_EQ(Code(), 3);
    }
  }
}

// ------------------------------------------------------------ the ciphers

// The header cipher asks the job's user interface, for the headers, with
// the archive's name, and each header starts its own chain: the same
// ciphertext under two salts decrypts differently, and under the same salt
// again exactly as the first time.
TEST_F(JobCryptTest, HeaderCipherAsksForTheArchiveAndRestartsPerBlock) {
  struct RecordingUi : ScriptedUi {
    std::vector<std::pair<PasswordKind, std::string>> Asked;
    bool AskPassword(PasswordKind kind, const char* label, char* password, size_t size) override {
      Asked.emplace_back(kind, label);
      return ScriptedUi::AskPassword(kind, label, password, size);
    }
  } ui;
  ui.Password = kShort;
  HeaderCipher cipher(ui);
  char password[kPasswordSize] = {};
  ASSERT_TRUE(cipher.AskPassword("setup.exe", password, sizeof password));
  EXPECT_STREQ(password, kShort.c_str());
  ASSERT_EQ(ui.Asked.size(), 1u);
  EXPECT_EQ(ui.Asked[0].first, PasswordForHeaders);
  EXPECT_EQ(ui.Asked[0].second, "setup.exe");

  const uint8_t salt1[8] = {1, 2, 3, 4, 5, 6, 7, 8}, salt2[8] = {1, 2, 3, 4, 5, 6, 7, 9};
  Bytes plain = Text("thirty-two bytes of header text.");
  ZorCryptEncoder encoder;
  ASSERT_TRUE(encoder.Init(password, salt1, 29));
  Bytes cipherText = plain;
  encoder.Encrypt(cipherText.data(), cipherText.size());

  Bytes first = cipherText, other = cipherText, again = cipherText;
  cipher.StartBlock(password, salt1, false);
  cipher.Decrypt(first.data(), 16);
  cipher.Decrypt(first.data() + 16, 16);   // the chain runs on within a block
  cipher.StartBlock(password, salt2, false);
  cipher.Decrypt(other.data(), other.size());
  cipher.StartBlock(password, salt1, false);
  cipher.Decrypt(again.data(), again.size());
  EXPECT_EQ(first, plain);
  EXPECT_NE(other, plain);
  EXPECT_EQ(again, plain);
}

}  // namespace
}  // namespace extract_test
