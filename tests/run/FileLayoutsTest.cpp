#include <gtest/gtest.h>

#include <type_traits>

#include "run/FileLayouts.h"

namespace {

using R = RepoColumn;

template <R... Cs>
constexpr bool Builds = std::is_constructible_v<ColumnValues<R>, ColumnText<R, Cs>...>;

}  // namespace

// A line is written only with every column of its layout, each named, in
// order: a column left out, one too many, two swapped or one of another
// file's layout do not compile.
TEST(FileLayouts, LinesTakeEveryColumnInOrder) {
    EXPECT_TRUE((Builds<R::Id, R::Note, R::Name, R::Address>));
    EXPECT_FALSE((Builds<R::Id, R::Note, R::Name>));
    EXPECT_FALSE((Builds<R::Id, R::Note, R::Name, R::Address, R::Address>));
    EXPECT_FALSE((Builds<R::Id, R::Name, R::Note, R::Address>));
    EXPECT_FALSE((Builds<R::Note, R::Name, R::Address, R::Id>));
    EXPECT_FALSE((std::is_constructible_v<ColumnValues<R>, ColumnText<NoteColumn, NoteColumn::Id>,
                                          ColumnText<NoteColumn, NoteColumn::Text>, ColumnText<R, R::Name>,
                                          ColumnText<R, R::Address>>));

    // A line that ends before the layout's last column: the family file as
    // the reader writes it, before the child counts are added.
    EXPECT_FALSE((std::is_constructible_v<ColumnValues<FamColumn, FamilyReaderLast>,
                                          ColumnText<FamColumn, FamColumn::Id>>));
    const ColumnValues<R> line{Cell<R::Id>("R1"), Cell<R::Note>(""), Cell<R::Name>("Archive"),
                               Cell<R::Address>("Main St")};
    EXPECT_STREQ(line[R::Name], "Archive");
    EXPECT_EQ(line.Size, 4);
}
