/*
 * Exercises the Matrix type and the free functions built on it (elimination, linear solve,
 * exponential) through the public fields Rows, Cols and Data and the operators. FromRows builds
 * inputs through the element operator, ExpectElements compares the shape and each element read
 * straight from Data, and ExpectEmpty checks the 0 x 0 state with a null table. The tests expect
 * that empty state from zero sizes, from operands that do not fit, from singular inversions, and
 * from Check after it drops an inconsistent table.
 */
#include "raster/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace {

using Rows = std::initializer_list<std::initializer_list<float>>;

// The column count comes from the first row, so every row is expected to have that length; an
// empty list gives Matrix(0, 0), which the construction test shows is empty.
Matrix FromRows(Rows rows)
{
    const uint32_t cols = rows.size() > 0 ? static_cast<uint32_t>(rows.begin()->size()) : 0;
    Matrix m(static_cast<uint32_t>(rows.size()), cols);
    uint32_t r = 0;
    for (const auto& row : rows) {
        uint32_t c = 0;
        for (const float value : row) {
            m(r, c++) = value;
        }
        ++r;
    }
    return m;
}

// Reads Data directly instead of through operator(), so an access outside the bounds cannot land
// in the spare cell and pass. The ASSERTs stop at the first shape mismatch before any row is
// indexed; with the default tolerance of zero a match must be exact, and a NaN element never
// matches.
void ExpectElements(const Matrix& m, Rows expected, float tolerance = 0.0f)
{
    ASSERT_EQ(m.Rows, expected.size());
    ASSERT_NE(m.Data, nullptr);
    uint32_t r = 0;
    for (const auto& row : expected) {
        ASSERT_EQ(m.Cols, row.size());
        uint32_t c = 0;
        for (const float value : row) {
            EXPECT_NEAR(m.Data[r][c], value, tolerance) << "at (" << r << ", " << c << ")";
            ++c;
        }
        ++r;
    }
}

void ExpectEmpty(const Matrix& m)
{
    EXPECT_EQ(m.Rows, 0u);
    EXPECT_EQ(m.Cols, 0u);
    EXPECT_EQ(m.Data, nullptr);
}

TEST(MatrixConstruction, BuildsTheRequestedElements)
{
    const float first[] = {1, 2, 3};
    const float second[] = {4, 5, 6};
    const float* const rowValues[] = {first, second};
    // A null row pointer yields a row of zeros, while a null table, further down, yields an empty
    // matrix.
    const float* const withNullRow[] = {first, nullptr};

    const Matrix zeros(2, 3);
    ExpectElements(zeros, {{0, 0, 0}, {0, 0, 0}});
    ExpectElements(Matrix(2, 3, rowValues), {{1, 2, 3}, {4, 5, 6}});
    ExpectElements(Matrix(2, 3, withNullRow), {{1, 2, 3}, {0, 0, 0}});
    ExpectElements(Matrix(2, 2, 7.5f), {{7.5f, 7.5f}, {7.5f, 7.5f}});
    ExpectElements(Matrix(4.25f), {{4.25f}});

    // Any zero dimension, even with a fill value, gives the empty state rather than a table of
    // empty rows.
    ExpectEmpty(Matrix());
    ExpectEmpty(Matrix(0, 3));
    ExpectEmpty(Matrix(3, 0));
    ExpectEmpty(Matrix(2, 3, static_cast<const float* const*>(nullptr)));
    ExpectEmpty(Matrix(0, 0, 1.0f));
}

TEST(MatrixConstruction, CopiesAreDeepAndMovesHandOver)
{
    Matrix original = FromRows({{1, 2}, {3, 4}});
    // Writing to the copy leaves the original unchanged, so the copy has its own rows.
    Matrix copy(original);
    copy(0, 0) = 9;
    ExpectElements(original, {{1, 2}, {3, 4}});

    Matrix assigned(5, 5);
    assigned = original;
    assigned(1, 1) = 8;
    ExpectElements(assigned, {{1, 2}, {3, 8}});
    ExpectElements(original, {{1, 2}, {3, 4}});

    // A move hands over the row table pointer itself and leaves the source empty, for construction
    // and assignment alike.
    float** data = original.Data;
    Matrix moved(std::move(original));
    EXPECT_EQ(moved.Data, data);
    ExpectEmpty(original);

    Matrix target(3, 3);
    target = std::move(moved);
    EXPECT_EQ(target.Data, data);
    ExpectEmpty(moved);

    Matrix::Assign(Matrix(), target);
    ExpectEmpty(target);
}

TEST(MatrixConstruction, ResizeKeepsElementsOnlyForTheSameSize)
{
    // Resize keeps the elements only when the shape is unchanged; any other shape, even 2 x 3 to 3
    // x 2 with the same count, comes back zeroed. Fill(1) before that change shows the zeros are
    // not leftovers.
    Matrix m = FromRows({{1, 2}, {3, 4}});
    EXPECT_TRUE(m.Resize(2, 2));
    ExpectElements(m, {{1, 2}, {3, 4}});
    EXPECT_TRUE(m.Resize(2, 3));
    ExpectElements(m, {{0, 0, 0}, {0, 0, 0}});
    m.Fill(1);
    EXPECT_TRUE(m.Resize(3, 2));
    ExpectElements(m, {{0, 0}, {0, 0}, {0, 0}});
    EXPECT_TRUE(m.Resize(0, 2));
    ExpectEmpty(m);
}

TEST(MatrixConstruction, FloatAssignmentMakesOneByOne)
{
    // The element's address is kept to show that assigning a float to a 1 x 1 matrix reuses its
    // allocation, while a larger matrix is reshaped to 1 x 1.
    Matrix single(1.0f);
    float* element = single.Data[0];
    single = 2.5f;
    EXPECT_EQ(single.Data[0], element) << "a 1 x 1 matrix keeps its allocation";
    ExpectElements(single, {{2.5f}});

    Matrix larger(3, 2, 1.0f);
    larger = -1.0f;
    ExpectElements(larger, {{-1.0f}});
}

TEST(MatrixAccess, OutsideTheBoundsUsesASpareCell)
{
    Matrix m = FromRows({{1, 2, 3}, {4, 5, 6}});
    // Column 3 of a 2 x 3 matrix is outside it; out-of-bounds accesses reach one spare cell, so
    // the 5 written here reads back at (2, 0), and the const operator reads the same cell. The
    // real elements stay as they were.
    m(0, m.Cols) = 5;
    EXPECT_EQ(m(m.Rows, 0), 5);
    m(7, 7) = -3;
    EXPECT_EQ(std::as_const(m)(2, 0), -3);
    ExpectElements(m, {{1, 2, 3}, {4, 5, 6}});

    EXPECT_EQ(m[1], m.Data[1]);
    EXPECT_EQ(m[2], nullptr);
    Matrix empty;
    // An empty matrix still has the spare cell, so writing to (0, 0) neither fails nor allocates.
    empty(0, 0) = 1;
    EXPECT_EQ(empty[0], nullptr);
    ExpectEmpty(empty);
}

TEST(MatrixAccess, RowOperationsStayInside)
{
    Matrix m = FromRows({{1, 2}, {3, 4}, {5, 6}});
    const float values[] = {7, 8};
    // SetRow copies Cols values; a row index outside the matrix or a null source is ignored.
    m.SetRow(1, values);
    m.SetRow(3, values);
    m.SetRow(0, nullptr);
    ExpectElements(m, {{1, 2}, {7, 8}, {5, 6}});

    m.SwapRows(0, 2);
    ExpectElements(m, {{5, 6}, {7, 8}, {1, 2}});
    // A swap naming a row outside the matrix does nothing, in either argument position.
    m.SwapRows(0, 3);
    m.SwapRows(3, 1);
    ExpectElements(m, {{5, 6}, {7, 8}, {1, 2}});
}

TEST(MatrixAccess, IdentityFillsTheLeadingDiagonal)
{
    // SetIdentity overwrites every element, putting ones on the first min(Rows, Cols) diagonal
    // places, so the 9s vanish in both the wide and the tall case.
    Matrix wide(2, 3, 9.0f);
    wide.SetIdentity();
    ExpectElements(wide, {{1, 0, 0}, {0, 1, 0}});
    Matrix tall(3, 2, 9.0f);
    tall.SetIdentity();
    ExpectElements(tall, {{1, 0}, {0, 1}, {0, 0}});
    tall.Zero();
    ExpectElements(tall, {{0, 0}, {0, 0}, {0, 0}});
}

TEST(MatrixAccess, EqualityComparesSizeAndEveryElement)
{
    // Elements compare with float equality, hence 0 equals -0 and NaN is unequal to itself;
    // different shapes are never equal.
    const struct {
        const char* name;
        Matrix a;
        Matrix b;
        bool equal;
    } cases[] = {
        {"same", FromRows({{1, 2}}), FromRows({{1, 2}}), true},
        {"one element differs", FromRows({{1, 2}}), FromRows({{1, 3}}), false},
        {"transposed shape", FromRows({{1, 2}}), FromRows({{1}, {2}}), false},
        {"zero and minus zero", FromRows({{0.0f}}), FromRows({{-0.0f}}), true},
        {"NaN", FromRows({{NAN}}), FromRows({{NAN}}), false},
        {"both empty", Matrix(), Matrix(), true},
        {"empty and not", Matrix(), Matrix(1, 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
    }
}

TEST(MatrixAccess, SumOfSquaresUsesExtendedPrecision)
{
    // 1e16 + 1 needs more than a double's 53 bits.
    EXPECT_EQ(FromRows({{1e8f, 1.0f}}).SumOfSquares(), 1e16L + 1.0L);
    EXPECT_EQ(FromRows({{1, -2}, {3, 0}}).SumOfSquares(), 14.0L);
    EXPECT_EQ(Matrix().SumOfSquares(), 0.0L);
}

TEST(MatrixArithmetic, CombinesWithScalars)
{
    const struct {
        const char* name;
        Matrix made;
        Rows expected;
    } cases[] = {
        {"+=", FromRows({{1, 2}}) += 1.5f, {{2.5f, 3.5f}}},
        {"-=", FromRows({{1, 2}}) -= 1.5f, {{-0.5f, 0.5f}}},
        {"*=", FromRows({{1, 2}}) *= -2.0f, {{-2, -4}}},
        {"/=", FromRows({{1, 2}}) /= 4.0f, {{0.25f, 0.5f}}},
        {"*", FromRows({{1, 2}, {3, 4}}) * 3.0f, {{3, 6}, {9, 12}}},
        {"/", FromRows({{1, 2}, {3, 4}}) / 2.0f, {{0.5f, 1}, {1.5f, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectElements(c.made, c.expected);
    }
    ExpectEmpty(Matrix() * 2.0f);
    ExpectEmpty(Matrix() / 2.0f);
}

TEST(MatrixArithmetic, ElementWiseNeedsTheSameSize)
{
    Matrix sum = FromRows({{1, 2}, {3, 4}});
    sum += FromRows({{10, 20}, {30, 40}});
    ExpectElements(sum, {{11, 22}, {33, 44}});
    sum -= FromRows({{1, 1}, {1, 1}});
    ExpectElements(sum, {{10, 21}, {32, 43}});
    sum += sum;
    ExpectElements(sum, {{20, 42}, {64, 86}});

    Matrix mismatched = FromRows({{1, 2}, {3, 4}});
    // Operands of different shapes empty the left-hand matrix instead of leaving it unchanged.
    mismatched += Matrix(2, 3);
    ExpectEmpty(mismatched);
    Matrix difference = FromRows({{1, 2}, {3, 4}});
    difference -= Matrix(2, 3);
    ExpectEmpty(difference);
}

TEST(MatrixArithmetic, MultipliesRowsByColumns)
{
    const Matrix a = FromRows({{1, 2, 3}, {4, 5, 6}});
    const Matrix b = FromRows({{1, 0, 2, -1}, {0, 1, 1, 0}, {2, 1, 0, 1}});
    // Row 0 of a with column 0 of b: 1*1 + 2*0 + 3*2 = 7; row 1 with column 2: 4*2 + 5*1 + 6*0 =
    // 13. a * a fails because a has 3 columns but 2 rows.
    ExpectElements(a * b, {{7, 5, 4, 2}, {16, 11, 13, 2}});
    ExpectEmpty(a * a);
    ExpectEmpty(a * Matrix());
    ExpectEmpty(Matrix() * a);

    Matrix inPlace = a;
    // In place, 2 x 3 times 3 x 4 turns the left operand into 2 x 4; multiplying that by the 2 x 3
    // a no longer fits and empties it.
    inPlace *= b;
    ExpectElements(inPlace, {{7, 5, 4, 2}, {16, 11, 13, 2}});
    inPlace *= a;
    ExpectEmpty(inPlace);

    Matrix square = FromRows({{1, 1}, {0, 1}});
    // Multiplying a matrix by itself in place must read the old elements: [[1,1],[0,1]] squared is
    // [[1,2],[0,1]].
    square *= square;
    ExpectElements(square, {{1, 2}, {0, 1}});
}

TEST(MatrixArithmetic, DividesByTheInverse)
{
    const Matrix divisor = FromRows({{2, 1}, {1, 1}});
    // Division multiplies by the divisor's inverse, so dividing the product by the divisor gives
    // back the first factor within rounding.
    Matrix m = FromRows({{3, 2}, {5, 3}}) * divisor;
    m /= divisor;
    ExpectElements(m, {{3, 2}, {5, 3}}, 1e-5f);

    Matrix bySingular = FromRows({{1, 2}, {3, 4}});
    bySingular /= FromRows({{1, 2}, {2, 4}});
    ExpectEmpty(bySingular);
    Matrix byNonSquare = FromRows({{1, 2}, {3, 4}});
    byNonSquare /= Matrix(2, 3, 1.0f);
    ExpectEmpty(byNonSquare);
}

TEST(MatrixSolve, InvertsAndDetectsSingularity)
{
    ExpectElements(FromRows({{0, 1}, {1, 0}}).Inverse(), {{0, 1}, {1, 0}});
    ExpectElements(FromRows({{4, 7}, {2, 6}}).Inverse(), {{0.6f, -0.7f}, {-0.2f, 0.4f}}, 1e-6f);
    // 1e-11 is still accepted as a pivot while 1e-13 below is refused, so the singularity limit
    // lies between them.
    ExpectElements(FromRows({{1e-11f}}).Inverse(), {{1e11f}}, 1e4f);

    const struct {
        const char* name;
        Matrix m;
    } noInverse[] = {
        {"rank one", FromRows({{1, 2}, {2, 4}})},
        {"pivot under the limit", FromRows({{1e-13f}})},
        {"zero column", FromRows({{0, 1}, {0, 2}})},
        {"non-square", Matrix(2, 3, 1.0f)},
        {"empty", Matrix()},
    };
    for (const auto& c : noInverse) {
        SCOPED_TRACE(c.name);
        ExpectEmpty(c.m.Inverse());
    }
}

TEST(MatrixSolve, NaNPivotIsNotSingular)
{
    // The NaN pivot fails the comparison against the limit, so the inverse is computed and carries
    // NaN instead of coming back empty.
    const Matrix inverse = FromRows({{NAN}}).Inverse();
    ASSERT_EQ(inverse.Rows, 1u);
    EXPECT_TRUE(std::isnan(inverse(0, 0)));
}

TEST(MatrixSolve, RejectsMismatchedShapes)
{
    // Both functions take the right-hand side B first and the coefficient matrix A second; A must
    // be square and B must have as many rows as A. An empty B is refused only by SolveLinear, and
    // the elimination test below uses it to reduce A alone.
    const Matrix square = FromRows({{2, 1}, {1, 3}});
    const Matrix twoRows = FromRows({{1}, {2}});
    const Matrix threeRows = FromRows({{1}, {2}, {3}});
    const Matrix tall(3, 2, 1.0f);
    const Matrix wide(2, 3, 1.0f);
    const struct {
        const char* name;
        Matrix result;
    } cases[] = {
        {"eliminate, wide A", EliminateAugmented(twoRows, wide)},
        {"eliminate, tall A", EliminateAugmented(threeRows, tall)},
        {"eliminate, B with more rows", EliminateAugmented(threeRows, square)},
        {"eliminate, B with fewer rows", EliminateAugmented(FromRows({{1, 2}}), square)},
        {"eliminate, empty A", EliminateAugmented(twoRows, Matrix())},
        {"solve, wide A", SolveLinear(twoRows, wide)},
        {"solve, tall A", SolveLinear(threeRows, tall)},
        {"solve, B with more rows", SolveLinear(threeRows, square)},
        {"solve, empty B", SolveLinear(Matrix(), square)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectEmpty(c.result);
    }
}

TEST(MatrixSolve, EliminationIsUpperTriangularWithPartialPivoting)
{
    // Each column's pivot is the row of largest magnitude: row 2 for column 0, then the
    // reduced row 2 again for column 1.
    const Matrix a = FromRows({{1, 2, 1}, {2, 1, 0}, {-4, 2, 2}});
    // Rows 0 and 2 swap; adding 0.25 and 0.5 of the pivot row (-4, 2, 2, 3) gives (0, 2.5, 1.5,
    // 1.75) and (0, 2, 1, 3.5); the 2.5 row becomes the pivot, and subtracting 0.8 of it leaves
    // (0, 0, -0.2, 2.1).
    const Matrix w = EliminateAugmented(FromRows({{1}, {2}, {3}}), a);
    ExpectElements(w, {{-4, 2, 2, 3}, {0, 2.5f, 1.5f, 1.75f}, {0, 0, -0.2f, 2.1f}}, 1e-6f);

    // Of equal magnitudes the first row stays the pivot.
    ExpectElements(EliminateAugmented(Matrix(), FromRows({{1, 2}, {-1, 0}})), {{1, 2}, {0, 2}});
    // A zero below the pivot is left alone.
    ExpectElements(EliminateAugmented(Matrix(), FromRows({{0, 2}, {3, 1}})), {{3, 1}, {0, 2}});
}

TEST(MatrixSolve, SolvesSystemsWithSeveralRightHandSides)
{
    const Matrix a = FromRows({{2, 1, -1}, {-3, -1, 2}, {-2, 1, 2}});
    const Matrix b = FromRows({{8, 1}, {-11, 0}, {-3, 0}});
    // Columns: the textbook system with solution (2, 3, -1), and the first column of A^-1.
    ExpectElements(SolveLinear(b, a), {{2, 4}, {3, -2}, {-1, 5}}, 1e-5f);
}

TEST(MatrixSolve, ResidualsOfRandomSystemsAreSmall)
{
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> element(-1.0f, 1.0f);
    for (uint32_t n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        Matrix a(n, n);
        Matrix b(n, 2);
        for (uint32_t r = 0; r < n; ++r) {
            for (uint32_t c = 0; c < n; ++c) {
                // Adding n makes each diagonal element exceed n - 1, more than the n - 1
                // off-diagonal magnitudes, each under 1, can sum to, so every a is strictly
                // diagonally dominant and invertible.
                a(r, c) = element(random) + (r == c ? static_cast<float>(n) : 0.0f);
            }
            b(r, 0) = element(random);
            b(r, 1) = element(random);
        }
        Matrix identity(n, n);
        identity.SetIdentity();
        Matrix residual = a * a.Inverse();
        residual -= identity;
        EXPECT_LT(residual.SumOfSquares(), 1e-10L);
        Matrix solved = a * SolveLinear(b, a);
        solved -= b;
        EXPECT_LT(solved.SumOfSquares(), 1e-10L);
    }
}

TEST(MatrixDeterminant, FollowsRowExchanges)
{
    // The general case reduces as in the elimination test to pivots -4, 2.5 and -0.2 after two
    // exchanges, product 2 with sign kept; [[1,2],[3,4]] pivots on 3 and 2 - 4/3, giving 2 negated
    // by one exchange. Non-square and empty give 0.
    const struct {
        const char* name;
        Matrix m;
        double expected;
    } cases[] = {
        {"exchange", FromRows({{0, 1}, {1, 0}}), -1},
        {"cyclic permutation", FromRows({{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}), 1},
        {"diagonal", FromRows({{2, 0}, {0, 3}}), 6},
        {"general", FromRows({{1, 2, 1}, {2, 1, 0}, {-4, 2, 2}}), 2},
        {"needs one exchange", FromRows({{1, 2}, {3, 4}}), -2},
        {"one by one", Matrix(-2.5f), -2.5},
        {"singular", FromRows({{1, 2}, {2, 4}}), 0},
        {"non-square", Matrix(2, 3, 1.0f), 0},
        {"empty", Matrix(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.m.Determinant(), c.expected, 1e-5);
    }
}

TEST(MatrixExponential, SumsTheTruncatedSeries)
{
    // MatrixExp sums I + M + M^2/2! + ... up to the given number of terms, and any count below 2
    // still gives I + M: for M = [1] that is 2, then 2.5 with M^2/2, then 2 + 1/2 + 1/6 with
    // M^3/6.
    const Matrix one(1.0f);
    const struct {
        int terms;
        float expected;
    } cases[] = {
        {-5, 2.0f},
        {0, 2.0f},
        {1, 2.0f},
        {2, 2.0f},
        {3, 2.5f},
        {4, 1 + 1 + 0.5f + 1 / 6.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terms);
        ExpectElements(MatrixExp(one, c.terms), {{c.expected}}, 1e-6f);
    }
    // A nilpotent matrix: every term past M is zero.
    ExpectElements(MatrixExp(FromRows({{0, 1}, {0, 0}}), 10), {{1, 1}, {0, 1}});
    ExpectElements(
        MatrixExp(FromRows({{0.5f, 0}, {0, -1}}), 20), {{std::exp(0.5f), 0}, {0, std::exp(-1.0f)}}, 1e-6f);
    ExpectEmpty(MatrixExp(Matrix(2, 3, 1.0f), 4));
    ExpectEmpty(MatrixExp(Matrix(), 4));
}

TEST(MatrixCheck, RepairsTheFields)
{
    Matrix consistent(2, 2);
    EXPECT_EQ(consistent.Check(), Matrix::CheckOk);
    EXPECT_EQ(consistent.Rows, 2u);
    Matrix empty;
    EXPECT_EQ(empty.Check(), Matrix::CheckOk);

    const uint32_t sizes[][2] = {{3, 0}, {0, 3}, {2, 2}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
        Matrix noTable;
        noTable.Rows = size[0];
        noTable.Cols = size[1];
        EXPECT_EQ(noTable.Check(), Matrix::CheckSizeWithoutTable);
        ExpectEmpty(noTable);
    }

    Matrix missingRow(3, 2);
    // The test releases one row itself and nulls its pointer, so Check meets a table with a
    // missing row; it reports that and leaves the matrix empty.
    std::free(missingRow.Data[1]);
    missingRow.Data[1] = nullptr;
    EXPECT_EQ(missingRow.Check(), Matrix::CheckMissingRow);
    ExpectEmpty(missingRow);

    Matrix noCols(2, 2);
    noCols.Cols = 0;
    EXPECT_EQ(noCols.Check(), Matrix::CheckTableWithoutSize);
    ExpectEmpty(noCols);
}

TEST(MatrixCheck, TableWithoutRowsIsDropped)
{
    Matrix m(2, 2);
    // The row pointers are kept so the test can release them after Check drops the table.
    float* const rows[] = {m.Data[0], m.Data[1]};
    m.Rows = 0;
    EXPECT_EQ(m.Check(), Matrix::CheckTableWithoutSize);
    ExpectEmpty(m);
    // With Rows lost the rows cannot be found by the matrix.
    std::free(rows[0]);
    std::free(rows[1]);
}

} // namespace
