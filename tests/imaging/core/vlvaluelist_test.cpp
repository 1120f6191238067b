/*
 * Checks the value lists, which hold items together with a range, a current value and a record of
 * what kinds of change were made. Behaviour common to the double and integer lists is tested once
 * as typed tests that run for both classes. The plain tests cover what differs: how doubles are
 * compared, assignment between classes, and records of a size chosen at run time. Several tests
 * empty the change record first, so that a later check sees only the calls in between.
 */
#include "imaging/core/vlvaluelist.h"

#include <gtest/gtest.h>

using namespace velbrin;

// The typed tests use whole numbers only, so that the same literals are exact in both list types.
template <typename L>
class NumberListTest : public ::testing::Test {};
using NumberLists = ::testing::Types<TVLDoubleList, TVLIntegerList>;
TYPED_TEST_SUITE(NumberListTest, NumberLists);

TYPED_TEST(NumberListTest, FreshAndClearedStateRecordsNothing) {
    TypeParam List;
    // The second round runs on the list that was filled and cleared at the end of the first, so
    // Clear has to restore each value checked here, including the change record.
    for (int Round = 0; Round < 2; ++Round) {
        EXPECT_EQ(List.Count(), 0);
        EXPECT_TRUE(List.Changed().Empty());
        EXPECT_FALSE(List.HasStorage());
        EXPECT_EQ(List.RangeMin(), 0);
        EXPECT_EQ(List.RangeMax(), 0);
        EXPECT_EQ(List.RangeStep(), 0);
        EXPECT_EQ(List.CurrentValue(), 0);
        EXPECT_EQ(List.IndexOf(0), -1);
        List.Add(5);
        List.SetRangeMin(1);
        List.SetCurrentValue(2);
        List.Clear();
    }
}

TYPED_TEST(NumberListTest, ChangeKindsAccumulate) {
    TypeParam List;
    EXPECT_EQ(List.Add(7), 0);
    EXPECT_EQ(List.Changed(), TVLListChanges({vllItems}));

    TypeParam Other;
    Other.SetCurrentValue(3);
    Other.SetRangeMax(9);
    EXPECT_EQ(Other.Changed(), TVLListChanges({vllRange, vllCurrentValue}));
}

TYPED_TEST(NumberListTest, IndicesOutsideTheListChangeNothing) {
    TypeParam List;
    for (int v : {10, 20, 30}) List.Add(v);
    // The three Add calls recorded a change; it is dropped so that the check below proves the
    // out-of-range calls recorded none.
    List.SetChanged({});
    List.Delete(List.Count());
    List.Delete(-1);
    List.SetItem(List.Count(), 99);
    EXPECT_EQ(List.Count(), 3);
    EXPECT_TRUE(List.Changed().Empty());
    // The calls differ in strictness: SetItem ignores an index at or past the end but raises for a
    // negative one, Delete ignores both, and GetItem raises for both.
    EXPECT_THROW(List.SetItem(-1, 1), plat::EListError);
    EXPECT_THROW(List.Insert(-1, 1), plat::EListError);
    EXPECT_THROW(List.GetItem(3), plat::EListError);
    EXPECT_THROW(List.GetItem(-1), plat::EListError);

    // An insert past the end appends. The list goes from 10 20 30 40 to 5 10 20 30 40, then to 5
    // 10 15 20 30 40, and Delete(1) takes out the 10.
    List.Insert(List.Count() + 5, 40);
    List.Insert(0, 5);
    List.Insert(2, 15);
    List.Delete(1);
    const int Expected[] = {5, 15, 20, 30, 40};
    ASSERT_EQ(List.Count(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(List.GetItem(i), Expected[i]) << i;
    EXPECT_EQ(List.IndexOf(30), 3);
    EXPECT_EQ(List.IndexOf(31), -1);

    List.SetCount(2);
    EXPECT_EQ(List.Count(), 2);
    EXPECT_EQ(List.GetItem(1), 15);
    List.SetCount(0);
    EXPECT_FALSE(List.HasStorage());
}

TYPED_TEST(NumberListTest, AssignCopiesEverythingAndIgnoresNilAndItself) {
    TypeParam Source, Target;
    Source.Add(1);
    Source.Add(2);
    Source.SetRangeMin(-4);
    Source.SetRangeStep(2);
    Source.SetCurrentValue(6);
    Source.SetChanged({});
    // This leaves a recorded change and an item in the target, and neither may remain after
    // Assign.
    Target.Add(9);
    Target.Assign(&Source);
    EXPECT_EQ(Target.Count(), 2);
    EXPECT_EQ(Target.GetItem(1), 2);
    EXPECT_EQ(Target.RangeMin(), -4);
    EXPECT_EQ(Target.RangeStep(), 2);
    EXPECT_EQ(Target.CurrentValue(), 6);
    EXPECT_TRUE(Target.Changed().Empty());

    Target.Assign(nullptr);
    Target.Assign(&Target);
    EXPECT_EQ(Target.Count(), 2);
    EXPECT_EQ(Target.GetItem(0), 1);
}

TEST(VLValueList, DoubleIndexOfComparesBitPatterns) {
    TVLDoubleList List;
    List.Add(-0.0);
    // The two zeros are equal for the == operator but differ in the sign bit, so a search for one
    // does not find the other.
    EXPECT_EQ(List.IndexOf(0.0), -1);
    EXPECT_EQ(List.IndexOf(-0.0), 0);
}

TEST(VLValueList, AssignFromAnotherClassIsRefusedBeforeCopying) {
    TVLIntegerList Ints;
    Ints.Add(1);
    TVLDoubleList Doubles;
    Doubles.Add(2.5);
    EXPECT_THROW(Doubles.Assign(&Ints), plat::EConvertError);
    ASSERT_EQ(Doubles.Count(), 1);
    EXPECT_EQ(Doubles.GetItem(0), 2.5);
    EXPECT_EQ(Doubles.ItemSize(), 8);
}

TEST(VLValueList, RecordListKeepsItsRecordSize) {
    struct Point {
        int32_t X, Y, Tag;
    };
    TVLRecordList List(sizeof(Point));
    // Clear comes first to show that it drops items but not the record size, which is three 4-byte
    // fields, 12 bytes.
    List.Clear();
    EXPECT_EQ(List.ItemSize(), 12);
    const Point A{1, 2, 3}, B{4, 5, 6};
    EXPECT_EQ(List.Add(&A), 0);
    EXPECT_EQ(List.Add(&B), 1);
    EXPECT_EQ(List.IndexOf(&B), 1);
    const auto* Read = static_cast<const Point*>(List.GetItem(1));
    EXPECT_EQ(Read->Y, 5);
    List.SetItem(0, &B);
    // Both places now hold B, and the search returns the first.
    EXPECT_EQ(List.IndexOf(&B), 0);
    EXPECT_EQ(List.IndexOf(&A), -1);
}
