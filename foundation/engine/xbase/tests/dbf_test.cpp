// Tables written by buildDbf read back field by field, and the typed readers.

#include <gtest/gtest.h>

#include "engine/xbase/dbf.h"
#include "engine/xbase/writer.h"
#include "test_support.h"

namespace oe::xbase {
namespace {

std::vector<FieldDescriptor> mixedFields() {
  return {{"NAME", 'C', 10, 0, false, 0},
          {"AMOUNT", 'N', 8, 2, false, 0},
          {"DUE", 'D', 8, 0, false, 0},
          {"PAID", 'L', 1, 0, false, 0}};
}

TEST(Dbf, WrittenTableReadsBackWithTypesAndDeletionFlags) {
  std::vector<DbfRow> rows = {
      {{"Smith", "12.50", "20240229", "T"}, false},
      {{" lead", "-3", "", "?"}, true},
      {{"", "", "20230229", "n"}, false},
  };
  DbfOptions options;
  options.languageDriver = 0x03;
  options.lastUpdate = Date{2024, 5, 17};
  testing::TempDir dir;
  writeFileReplacing(dir / "T.DBF", buildDbf(mixedFields(), rows, options));
  Table t = Table::open(dir / "T.DBF");

  EXPECT_EQ(t.recordCount(), 3u);
  EXPECT_EQ(t.languageDriver(), 0x03);
  EXPECT_EQ(t.lastUpdate(), (Date{2024, 5, 17}));
  EXPECT_EQ(t.recordLength(), 1 + 10 + 8 + 8 + 1);
  EXPECT_EQ(t.fieldIndex("amount"), 1u);
  EXPECT_EQ(t.fieldIndex("AMOUNTS"), std::nullopt);

  EXPECT_EQ(t.raw(1, 0), "Smith     ");
  EXPECT_EQ(t.raw(1, 1), "   12.50") << "numbers are right-justified";
  EXPECT_EQ(t.text(2, 0), " lead") << "leading blanks of a C field are kept";
  EXPECT_EQ(t.text(2, 1), "-3");
  EXPECT_EQ(t.number(1, 1), 12.5);
  EXPECT_EQ(t.number(3, 1), std::nullopt);
  EXPECT_EQ(t.date(1, 2), (Date{2024, 2, 29}));
  EXPECT_EQ(t.date(2, 2), std::nullopt) << "blank";
  EXPECT_EQ(t.date(3, 2), std::nullopt) << "no 29 February in 2023";
  EXPECT_EQ(t.logical(1, 3), true);
  EXPECT_EQ(t.logical(2, 3), std::nullopt);
  EXPECT_EQ(t.logical(3, 3), false);
  EXPECT_FALSE(t.isDeleted(1));
  EXPECT_TRUE(t.isDeleted(2));

  EXPECT_THROW(t.raw(0, 0), std::out_of_range);
  EXPECT_THROW(t.raw(4, 0), std::out_of_range);
  EXPECT_THROW(t.raw(1, 4), std::out_of_range);
}

TEST(Dbf, ValuesThatDoNotFitAreRefusedBeforeAnythingIsWritten) {
  EXPECT_THROW(buildDbf(mixedFields(), {{{"far too long a name", "1", "", "T"}}}), std::invalid_argument);
  EXPECT_THROW(buildDbf(mixedFields(), {{{"short", "1"}}}), std::invalid_argument);
  EXPECT_THROW(buildDbf({{"ELEVENCHARS", 'C', 1, 0, false, 0}}, {}), std::invalid_argument);
  EXPECT_THROW(buildDbf({{"M", 'M', 10, 0, false, 0}}, {}), std::invalid_argument);
  EXPECT_THROW(buildDbf({{"A", 'C', 1, 0, false, 0}, {"a", 'N', 1, 0, false, 0}}, {}), std::invalid_argument);
}

TEST(Dbf, ReplacingAFileLeavesNoTemporaryBehind) {
  testing::TempDir dir;
  auto bytes = buildDbf(mixedFields(), {});
  writeFileReplacing(dir / "A.DBF", bytes);
  writeFileReplacing(dir / "A.DBF", buildDbf(mixedFields(), {{{"x", "1", "", "F"}}}));
  EXPECT_EQ(Table::open(dir / "A.DBF").recordCount(), 1u);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
  EXPECT_THROW(writeFileReplacing(dir / "missing" / "A.DBF", bytes), FormatError);
}

}  // namespace
}  // namespace oe::xbase
