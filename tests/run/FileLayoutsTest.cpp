#include <gtest/gtest.h>

#include <type_traits>

#include "run/FileLayouts.h"

namespace {

using R = RepoColumn;

template <R... Cs>
constexpr bool Builds = std::is_constructible_v<ColumnValues<R>, ColumnText<R, Cs>...>;

// A line is written only with every column of its layout, each named, in
// order: a column left out, one too many, two swapped or one of another
// file's layout do not compile.
static_assert(Builds<R::Id, R::Note, R::Name, R::Address>);
static_assert(!Builds<R::Id, R::Note, R::Name>);
static_assert(!Builds<R::Id, R::Note, R::Name, R::Address, R::Address>);
static_assert(!Builds<R::Id, R::Name, R::Note, R::Address>);
static_assert(!Builds<R::Note, R::Name, R::Address, R::Id>);
static_assert(!std::is_constructible_v<ColumnValues<R>, ColumnText<NoteColumn, NoteColumn::Id>,
                                       ColumnText<NoteColumn, NoteColumn::Text>, ColumnText<R, R::Name>,
                                       ColumnText<R, R::Address>>);

// A line that ends before the layout's last column: the family file as the
// reader writes it, before the child counts are added.
static_assert(!std::is_constructible_v<ColumnValues<FamColumn, FamilyReaderLast>,
                                       ColumnText<FamColumn, FamColumn::Id>>);
static_assert(ColumnValues<R>::Size == 4);
static_assert(ColumnValues<FamColumn, FamilyReaderLast>::Size == int(FamColumn::Citations));

}  // namespace

// The line keeps each column's text where its name finds it.
TEST(FileLayouts, LinesTakeEveryColumnInOrder) {
    const ColumnValues<R> line{Cell<R::Id>("R1"), Cell<R::Note>(""), Cell<R::Name>("Archive"),
                               Cell<R::Address>("Main St")};
    EXPECT_STREQ(line[R::Id], "R1");
    EXPECT_STREQ(line[R::Note], "");
    EXPECT_STREQ(line[R::Name], "Archive");
    EXPECT_STREQ(line[R::Address], "Main St");
    EXPECT_EQ(line.Data()[2], line[R::Name]);
}
