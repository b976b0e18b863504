// Multi-volume sets end to end through the extraction job: entries and
// comments split over volumes of both naming schemes, and every way the
// next volume can be missing, damaged or wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "extract/job_decoder.h"
#include "extract/service_blocks.h"
#include "extract_fixture.h"
#include "tools/zorpack/archive_encryption.h"
#include "tools/zorpack/volume_writer.h"

namespace extract_test {
namespace {

using zorpack::VolumeOptions;

Bytes Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes b(size);
  for (uint8_t& x : b) x = static_cast<uint8_t>(random());
  return b;
}

// Text that compresses, with enough variety to keep the coder busy.
Bytes Prose(size_t size, unsigned seed) {
  static const char* const kWords[] = {"volume ", "archive ", "entry ", "part ", "next ",
                                       "split ", "data ", "\r\n"};
  std::mt19937 random(seed);
  Bytes b;
  while (b.size() < size) {
    const char* w = kWords[random() % 8];
    b.insert(b.end(), w, w + std::strlen(w));
  }
  b.resize(size);
  return b;
}

std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

zorpack::Packer Lz() {
  auto encoder = std::make_shared<LzEncoder>();
  zorpack::Packer p;
  p.MethodCode = 0x33;
  p.NeededVersion = kVersionDecoded;
  p.Pack = [encoder](const Bytes& data, bool solid) { return encoder->Compress(data.data(), data.size(), solid); };
  return p;
}

class VolumeTest : public ExtractTest {
 protected:
  // A clean scratch folder and interface for the next case of a table.
  void Fresh() {
    TearDown();
    SetUp();
  }

  // Writes the writer's blocks as a set whose first volume is first (a
  // name below the scratch root); the names of all volumes.
  std::vector<std::string> SaveSet(const ArchiveWriter& w, const std::string& first,
                                   const VolumeOptions& options) {
    std::vector<Bytes> volumes = zorpack::BuildVolumes(w, options);
    std::vector<std::string> names;
    std::string error;
    EXPECT_TRUE(zorpack::VolumeFileNames(ArchivePath(first), options.OldNaming, volumes.size(),
                                         &names, &error))
        << error;
    for (size_t i = 0; i < names.size(); i++) {
      fs::create_directories(fs::path(names[i]).parent_path());
      std::ofstream out(names[i], std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(volumes[i].data()),
                static_cast<std::streamsize>(volumes[i].size()));
    }
    return names;
  }

  // The module's run over the set starting at first, with a decoder and,
  // when given, the password for headers and entries.
  void RunSet(const std::string& first, const std::string& password = "") {
    std::unique_ptr<ExtractOptions> options(new ExtractOptions());
    options->CommandLetter = 'X';
    options->IncludeMasks.Add("*");
    options->ArchiveNames.Add(ArchivePath(first).c_str());
    options->ModTimeMode = kTimeModeRestore;
    StrCopyBounded(options->OptionsPassword, password.c_str(), kPasswordSize);
    std::unique_ptr<ExtractJob> job(new ExtractJob(Ui));
    JobDecoder decoder(job->Stream());
    job->SetDecoder(decoder.Get());
    job->RunJob(*options);
    FilesExtracted = job->FilesExtracted;
  }

  size_t VolumeLines() const {
    size_t n = 0;
    for (const std::string& line : Sink.Lines)
      if (line.rfind("Extracting from ", 0) == 0) n++;
    return n;
  }

  void Move(const std::string& from, const std::string& to) {
    fs::create_directories(fs::path(ArchivePath(to)).parent_path());
    fs::rename(ArchivePath(from), ArchivePath(to));
  }

  // One large stored entry that spans the set, then a small one.
  ArchiveWriter BigThenSmall() {
    ArchiveWriter w;
    w.AddFile(Named("big.bin"), Noise(3000, 7));
    w.AddFile(Named("small.txt"), Text("tail"));
    return w;
  }
  // Puts a file at set.part2.zor that does not continue set.part1.zor.
  enum class WrongFile { OtherSetsVolume, OtherBuildsVolume, OtherSetsFirstVolume, SingleArchive };
  void PlantWrongFile(WrongFile kind) {
    VolumeOptions o;
    o.VolumeSize = 2000;
    if (kind == WrongFile::SingleArchive) {
      ArchiveWriter single = BigThenSmall();
      single.AddEnd();
      Save(single, "set.part2.zor");
      return;
    }
    ArchiveWriter other;
    if (kind == WrongFile::OtherSetsVolume) {
      other.AddFile(Named("other.bin"), Noise(3000, 9));
    } else if (kind == WrongFile::OtherBuildsVolume) {
      // The same entry name, another size.
      other.AddFile(Named("big.bin"), Noise(3001, 9));
    } else {
      other = BigThenSmall();
    }
    SaveSet(other, "other/set.part1.zor", o);
    Move(kind == WrongFile::OtherSetsFirstVolume ? "other/set.part1.zor" : "other/set.part2.zor",
         "set.part2.zor");
  }

  void ExpectBigThenSmall() {
    EXPECT_EQ(Read("big.bin"), AsString(Noise(3000, 7)));
    EXPECT_EQ(Read("small.txt"), "tail");
  }
};

TEST_F(VolumeTest, SetsRoundTripInBothSchemes) {
  enum Method { Stored, LzMethod, SolidLz };
  struct Case {
    const char* what;
    const char* first;
    bool oldNaming;
    Method method;
    bool encrypted;
    bool encryptedHeaders;
    uint64_t volumeSize;
    size_t minVolumes;
  } cases[] = {
      {"stored, new names, two volumes", "s.part1.zor", false, Stored, false, false, 40000, 2},
      {"stored, old names, ten and more", "s.exe", true, Stored, false, false, 5000, 10},
      {"lz, new names, ten and more", "l.part01.exe", false, LzMethod, false, false, 2000, 10},
      {"solid lz, old names", "sl.sfx", true, SolidLz, false, false, 3000, 5},
      {"encrypted entries, new names", "e.part1.exe", false, LzMethod, true, false, 2000, 10},
      {"encrypted stored entries, old names", "es.exe", true, Stored, true, false, 7001, 5},
      {"encrypted headers, new names", "h.part1.exe", false, SolidLz, true, true, 1800, 10},
      {"encrypted headers, old names", "ho", true, Stored, true, true, 9000, 5},
  };
  const Bytes prose = Prose(30000, 1);
  const Bytes noise = Noise(20000, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    ArchiveWriter w;
    if (c.method != Stored) w.DefaultPacker = Lz();
    if (c.method == SolidLz) w.Main.Flags |= zorpack::kMainSolid;
    if (c.encrypted) w.Crypto = zorpack::MakeEncryption("secret", kVersionDecoded);
    if (c.encryptedHeaders) zorpack::EncryptHeaders(w, kVersionDecoded);
    auto entry = [&](const std::string& name) {
      EntryOptions o = Named(name);
      o.Encrypted = c.encrypted;
      return o;
    };
    w.AddFile(entry("prose.txt"), prose);
    w.AddDirectory(Folder("sub"));
    w.AddFile(entry("sub\\noise.bin"), noise);
    w.AddFile(entry("empty.txt"), Bytes());
    w.AddFile(entry("last.txt"), Text("the end"));
    w.AddEnd();
    VolumeOptions options;
    options.VolumeSize = c.volumeSize;
    options.OldNaming = c.oldNaming;
    std::vector<std::string> names = SaveSet(w, c.first, options);
    ASSERT_GE(names.size(), c.minVolumes);

    RunSet(c.first, c.encrypted ? "secret" : "");
    EXPECT_EQ(Code(), 0) << AllErrors();
    EXPECT_TRUE(Sink.Errors.empty()) << AllErrors();
    EXPECT_EQ(Read("prose.txt"), AsString(prose));
    EXPECT_EQ(Read("sub/noise.bin"), AsString(noise));
    EXPECT_EQ(Read("last.txt"), "the end");
    EXPECT_EQ(Tree(), (std::set<std::string>{"prose.txt", "sub", "sub/noise.bin", "empty.txt", "last.txt"}));
    EXPECT_EQ(VolumeLines(), names.size() - 1);
    EXPECT_TRUE(Ui.NextVolumeAsked.empty());
  }
}

TEST_F(VolumeTest, CommentSplitOverVolumesIsReadWhole) {
  struct Case {
    const char* what;
    bool lz;
  } cases[] = {{"stored", false}, {"lz", true}};
  const Bytes script = Prose(5000, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    ArchiveWriter w;
    if (c.lz) {
      w.AddComment(script, Lz());
    } else {
      w.AddComment(script);
    }
    w.AddFile(Named("a.txt"), Text("after the comment"));
    w.AddEnd();
    VolumeOptions options;
    options.VolumeSize = 700;
    std::vector<std::string> names = SaveSet(w, "c.part1.exe", options);
    ASSERT_GE(names.size(), 2u);

    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenNamedArchive(names[0].c_str(), nullptr));
    GrowArray<uint8_t> text;
    ASSERT_TRUE(ReadArchiveComment(reader, text));
    EXPECT_EQ(std::string(text.Begin(), text.Begin() + text.Size()), AsString(script));
    reader.Close();

    // Extraction passes over every part of the comment.
    RunSet("c.part1.exe");
    EXPECT_EQ(Code(), 0) << AllErrors();
    EXPECT_EQ(Read("a.txt"), "after the comment");
  }
}

TEST_F(VolumeTest, OldStyleNameIsTakenWithoutAsking) {
  VolumeOptions options;
  options.VolumeSize = 2000;
  ArchiveWriter w = BigThenSmall();
  std::vector<std::string> names = SaveSet(w, "set.part1.zor", options);
  ASSERT_EQ(names.size(), 2u);
  // A set flagged for new names whose second volume carries an old-style name.
  Move("set.part2.zor", "set.part1.z00");
  RunSet("set.part1.zor");
  EXPECT_EQ(Code(), 0) << AllErrors();
  ExpectBigThenSmall();
  EXPECT_TRUE(Ui.NextVolumeAsked.empty());
  EXPECT_EQ(Sink.Lines, (std::vector<std::string>{"Extracting big.bin", "Extracting from set.part1.z00",
                                                  "Extracting small.txt"}));
}

TEST_F(VolumeTest, MissingVolumeIsAskedFor) {
  VolumeOptions options;
  options.VolumeSize = 2000;
  ArchiveWriter w = BigThenSmall();
  SaveSet(w, "set.part1.zor", options);
  Move("set.part2.zor", "moved/second.bin");
  // A name that does not exist either, then the right one.
  Ui.NextVolumeAnswers = {ArchivePath("nowhere.zor"), ArchivePath("moved/second.bin")};
  RunSet("set.part1.zor");
  EXPECT_EQ(Code(), 0) << AllErrors();
  ExpectBigThenSmall();
  EXPECT_EQ(Ui.NextVolumeAsked,
            (std::vector<std::string>{ArchivePath("set.part2.zor"), ArchivePath("nowhere.zor")}));
  EXPECT_TRUE(Sink.Errors.empty()) << AllErrors();
}

// The volume being left, named again, would pass for its own continuation.
TEST_F(VolumeTest, TheCurrentVolumeIsNotTakenForTheNext) {
  VolumeOptions options;
  options.VolumeSize = 1200;
  ArchiveWriter w = BigThenSmall();
  std::vector<std::string> names = SaveSet(w, "set.part1.zor", options);
  ASSERT_GE(names.size(), 3u);
  Move("set.part3.zor", "keep/third.zor");
  Ui.NextVolumeAnswers = {ArchivePath("set.part2.zor"), ArchivePath("keep/third.zor")};
  RunSet("set.part1.zor");
  EXPECT_EQ(Code(), 0) << AllErrors();
  ExpectBigThenSmall();
  EXPECT_EQ(Ui.NextVolumeAsked,
            (std::vector<std::string>{ArchivePath("set.part3.zor"), ArchivePath("set.part2.zor")}));
}

TEST_F(VolumeTest, CancelInsideAnEntryFailsItsCrcAndLeavesNothing) {
  VolumeOptions options;
  options.VolumeSize = 2000;
  ArchiveWriter w = BigThenSmall();
  SaveSet(w, "set.part1.zor", options);
  fs::remove(ArchivePath("set.part2.zor"));
  RunSet("set.part1.zor");
  // The volume is reported absent, the cut entry fails its check and is
  // deleted; the check's code 3 outweighs the switch's 1.
  EXPECT_EQ(DistinctErrors(), (std::vector<std::string>{"The required volume is absent", "CRC failed in big.bin"}));
  EXPECT_EQ(Code(), 3);
  EXPECT_TRUE(Tree().empty());
  EXPECT_EQ(Ui.NextVolumeAsked.size(), 1u);
}

TEST_F(VolumeTest, CancelBetweenEntriesEndsTheArchive) {
  // Hand-made: the first volume ends after a whole entry.
  ArchiveWriter first;
  first.Main.Flags = zorpack::kMainVolume | zorpack::kMainFirstVolume;
  first.AddFile(Named("a.txt"), Text("first volume"));
  zorpack::EndOptions more;
  more.Flags = zorpack::kEndNextVolume;
  first.AddEnd(more);
  Save(first, "two.zor");
  RunSet("two.zor");
  EXPECT_EQ(Sink.Errors, (std::vector<std::string>{"The required volume is absent"}));
  EXPECT_EQ(Code(), 1);
  EXPECT_EQ(Tree(), (std::set<std::string>{"a.txt"}));
  EXPECT_EQ(Ui.NextVolumeAsked, (std::vector<std::string>{ArchivePath("two.z00")}));
}

TEST_F(VolumeTest, DamagedPartIsReportedAndExtractionGoesOn) {
  VolumeOptions options;
  options.VolumeSize = 1200;
  options.BadPartCrc = 1;
  ArchiveWriter w = BigThenSmall();
  std::vector<std::string> names = SaveSet(w, "set.part1.zor", options);
  ASSERT_GE(names.size(), 3u);
  RunSet("set.part1.zor");
  EXPECT_EQ(Sink.Errors, (std::vector<std::string>{"Packed data CRC failed in big.bin"}));
  EXPECT_EQ(Code(), 0);
  ExpectBigThenSmall();
}

// A file under the next volume's name that does not continue the set counts
// as missing: the user is asked, and the set is never mixed with another.
TEST_F(VolumeTest, WrongFileUnderTheNextNameIsNotTaken) {
  struct Case {
    const char* what;
    WrongFile kind;
  } cases[] = {
      {"a volume of another set with other entries", WrongFile::OtherSetsVolume},
      {"a volume of another build: same name, other size", WrongFile::OtherBuildsVolume},
      {"the first volume of another set", WrongFile::OtherSetsFirstVolume},
      {"an archive that is no volume", WrongFile::SingleArchive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    VolumeOptions options;
    options.VolumeSize = 2000;
    ArchiveWriter w = BigThenSmall();
    SaveSet(w, "set.part1.zor", options);
    Move("set.part2.zor", "keep/right.zor");
    PlantWrongFile(c.kind);
    // Cancelled: nothing of the wrong file is written.
    RunSet("set.part1.zor");
    EXPECT_EQ(Code(), 3);
    EXPECT_TRUE(HasError("The required volume is absent")) << AllErrors();
    EXPECT_TRUE(Tree().empty());
    EXPECT_EQ(Ui.NextVolumeAsked, (std::vector<std::string>{ArchivePath("set.part2.zor")}));
    // Pointed at the right file, the set extracts.
    Fresh();
    SaveSet(w, "set.part1.zor", options);
    Move("set.part2.zor", "keep/right.zor");
    PlantWrongFile(c.kind);
    Ui.NextVolumeAnswers = {ArchivePath("keep/right.zor")};
    RunSet("set.part1.zor");
    EXPECT_EQ(Code(), 0) << AllErrors();
    ExpectBigThenSmall();
  }
}

// Without a digit in its file name the new scheme numbers a folder; what it
// finds there is opened without asking, so it must prove to be the
// continuation.
TEST_F(VolumeTest, NumberTakenFromAFolderIsChecked) {
  VolumeOptions options;
  options.VolumeSize = 2000;
  ArchiveWriter w = BigThenSmall();
  std::vector<Bytes> volumes = zorpack::BuildVolumes(w, options);
  ASSERT_EQ(volumes.size(), 2u);
  auto write = [&](const std::string& name, const Bytes& bytes) {
    fs::create_directories(fs::path(ArchivePath(name)).parent_path());
    SaveBytes(bytes, name);
  };
  write("d1/setup.exe", volumes[0]);
  write("d2/setup.zor", volumes[1]);
  RunSet("d1/setup.exe");
  EXPECT_EQ(Code(), 0) << AllErrors();
  ExpectBigThenSmall();
  EXPECT_TRUE(Ui.NextVolumeAsked.empty());

  Fresh();
  write("d1/setup.exe", volumes[0]);
  ArchiveWriter other;
  other.Main.Flags = zorpack::kMainVolume;
  other.AddFile(Named("big.bin"), Noise(100, 1));   // not a continuation
  other.AddEnd();
  write("d2/setup.zor", other.Build());
  RunSet("d1/setup.exe");
  EXPECT_EQ(Code(), 3);
  EXPECT_EQ(Ui.NextVolumeAsked, (std::vector<std::string>{ArchivePath("d2/setup.zor")}));
  EXPECT_TRUE(Tree().empty());
}

}  // namespace
}  // namespace extract_test
