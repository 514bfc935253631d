#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "model/CMasqData.h"
#include "model/DocumentFile.h"

namespace fs = std::filesystem;

TEST(DocumentFile, EmptyDocumentBytes) {
  CMasqData data;
  const auto bytes = WriteDocumentBytes("gw", data);
  const std::vector<uint8_t> expected = {0x02, 0x43, 0x56, 0x02, 'g', 'w', 4, 0, 0, 0, 0, 0,
                                         4,    0,    0,    0,    0,   0,   4, 0, 0, 0, 0, 0};
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(WriteDocumentBytes("", data).size(), 3u + 1 + 18);
}

TEST(DocumentFile, ReadBackAndFailures) {
  CMasqData data;
  data.SetPolicy(1, 0x0100);
  auto rule = std::make_unique<RuleEntry>(RuleEntry::NewRule());
  rule->flags = 0x0004 | 2;
  data.GetRuleList(1)->AddEntry(std::move(rule));
  const auto bytes = WriteDocumentBytes("firewall.example", data);

  CMasqData back;
  std::string host;
  ASSERT_EQ(ReadDocumentBytes(bytes, host, back), DocumentReadResult::kOk);
  EXPECT_EQ(host, "firewall.example");
  EXPECT_EQ(back.GetPolicy(1), 0x0100);
  ASSERT_EQ(back.GetRuleList(1)->Count(), 1u);
  EXPECT_EQ(back.GetRuleList(1)->At(0)->flags, 0x0006);

  for (const std::vector<uint8_t>& wrong :
       {std::vector<uint8_t>{0x02, 'c', 'v', 0}, std::vector<uint8_t>{0x03, 'C', 'V', 'X'},
        std::vector<uint8_t>{0x00}}) {
    CMasqData d;
    std::string h = "kept";
    EXPECT_EQ(ReadDocumentBytes(wrong, h, d), DocumentReadResult::kWrongSignature);
    EXPECT_EQ(h, "kept");
  }
  for (size_t cut : {size_t{0}, size_t{2}, size_t{5}, bytes.size() - 1}) {
    CMasqData d;
    std::string h;
    const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    EXPECT_EQ(ReadDocumentBytes(part, h, d), DocumentReadResult::kEndsEarly) << cut;
  }
}

TEST(DocumentFile, AtomicWriteReplacesWholeFilesOnly) {
  const fs::path dir = fs::temp_directory_path() / ("corvane-docfile-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "gw.cvn").string();
  const std::vector<uint8_t> first = {1, 2, 3};
  ASSERT_TRUE(WriteFileAtomically(path, first));
  std::vector<uint8_t> read;
  ASSERT_TRUE(ReadWholeFile(path, read));
  EXPECT_EQ(read, first);
  const std::vector<uint8_t> second(5000, 7);
  ASSERT_TRUE(WriteFileAtomically(path, second));
  ASSERT_TRUE(ReadWholeFile(path, read));
  EXPECT_EQ(read, second);
  // Nothing but the document is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // A folder that does not exist: refused, nothing written.
  EXPECT_FALSE(WriteFileAtomically((dir / "missing" / "x.cvn").string(), first));
  EXPECT_FALSE(ReadWholeFile((dir / "absent.cvn").string(), read));
  fs::remove_all(dir);
}
