/*
 * Implements the dense float matrix as one calloc'd row per row behind a calloc'd pointer table.
 * Resize is the only path that allocates: the constructors, Assign and scalar assignment go
 * through it, and Clear undoes it. Eliminate reduces a working copy of A beside B to
 * upper-triangular form. SolveLinear back-substitutes on that result, Inverse solves against the
 * identity, and Determinant multiplies its diagonal. The scalar and element-wise operators share
 * the CombineScalar and CombineElements templates, and every failure ends in the empty matrix.
 */
#include "raster/Matrix.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// A pivot smaller than this in magnitude makes the system singular.
constexpr double SingularPivotLimit = 1e-12;

// Every out-of-range element access on a thread returns this one cell, and thread_local gives each
// thread its own.
float& SpareCell()
{
    thread_local float spare = 0.0f;
    return spare;
}

// Only the table and both sizes are checked; the individual row pointers are not.
bool HasRows(const Matrix& m)
{
    return m.Data != nullptr && m.Rows > 0 && m.Cols > 0;
}

// Gaussian elimination with partial pivoting of A beside B, counting the row exchanges.
Matrix Eliminate(const Matrix& b, const Matrix& a, uint32_t& exchanges)
{
    // Reset first, so every early return reports 0 exchanges.
    exchanges = 0;
    const uint32_t n = a.Rows;
    const bool hasRightHandSide = HasRows(b);
    // An empty B means A is eliminated alone, as Determinant does; a non-empty B must have exactly
    // n rows.
    if (!HasRows(a) || a.Cols != n || (hasRightHandSide && b.Rows != n)) {
        return Matrix();
    }
    const uint32_t rightCols = hasRightHandSide ? b.Cols : 0;
    // The sum is taken in 64 bits so that n + rightCols cannot wrap; for example 3 + 2 gives 5
    // columns.
    const uint64_t width = uint64_t {n} + rightCols;
    if (width > std::numeric_limits<uint32_t>::max()) {
        return Matrix();
    }
    // The work is done on this copy, so a and b are never changed.
    Matrix w(n, static_cast<uint32_t>(width));
    if (w.Data == nullptr) {
        return w;
    }
    for (uint32_t r = 0; r < n; ++r) {
        std::memcpy(w.Data[r], a.Data[r], n * sizeof(float));
        if (rightCols > 0) {
            std::memcpy(w.Data[r] + n, b.Data[r], rightCols * sizeof(float));
        }
    }
    // Partial pivoting takes the largest magnitude in column i from row i down. The exchange only
    // swaps row pointers, and it is counted because each one flips the determinant's sign.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t pivotRow = i;
        float largest = std::fabs(w.Data[i][i]);
        for (uint32_t r = i + 1; r < n; ++r) {
            if (std::fabs(w.Data[r][i]) > largest) {
                largest = std::fabs(w.Data[r][i]);
                pivotRow = r;
            }
        }
        if (pivotRow > i) {
            std::swap(w.Data[pivotRow], w.Data[i]);
            ++exchanges;
        }
        const float* pivotValues = w.Data[i];
        const float pivot = pivotValues[i];
        // An empty result here makes Determinant return 0 and SolveLinear return empty.
        if (std::fabs(pivot) < SingularPivotLimit) {
            return Matrix();
        }
        // Columns left of i are already eliminated, so k starts at i. For example, with pivot 2
        // and row[i] 4, the factor is 2 and the row loses twice the pivot row. Rows that already
        // hold 0 are skipped.
        for (uint32_t r = n - 1; r > i; --r) {
            float* row = w.Data[r];
            if (row[i] != 0.0f) {
                const float factor = row[i] / pivot;
                for (uint32_t k = i; k < width; ++k) {
                    row[k] -= factor * pivotValues[k];
                }
            }
        }
    }
    // Later code reads only the diagonal and the entries above it, never what is left below the
    // diagonal.
    return w;
}

} // namespace

Matrix::Matrix(uint32_t rows, uint32_t cols)
{
    Resize(rows, cols);
}

Matrix::Matrix(uint32_t rows, uint32_t cols, const float* const* rowValues)
{
    // A 0-sized request succeeds with Rows 0, so the copy loop does not run.
    if (rowValues == nullptr || !Resize(rows, cols)) {
        return;
    }
    for (uint32_t r = 0; r < Rows; ++r) {
        // A null row is ignored by SetRow and keeps the zeros from calloc.
        SetRow(r, rowValues[r]);
    }
}

Matrix::Matrix(uint32_t rows, uint32_t cols, float value)
{
    Resize(rows, cols);
    Fill(value);
}

Matrix::Matrix(float value)
{
    *this = value;
}

Matrix::Matrix(const Matrix& other)
{
    // The new object starts empty, so Resize always allocates here.
    Assign(other, *this);
}

Matrix::Matrix(Matrix&& other) noexcept
    : Rows(std::exchange(other.Rows, 0))
    , Cols(std::exchange(other.Cols, 0))
    , Data(std::exchange(other.Data, nullptr))
{
}

Matrix& Matrix::operator=(const Matrix& other)
{
    // Assign returns early on self-assignment and reuses the allocation when the size already
    // matches.
    Assign(other, *this);
    return *this;
}

Matrix& Matrix::operator=(Matrix&& other) noexcept
{
    if (this != &other) {
        // This matrix's own rows are freed before it takes other's, and other is left empty so
        // that its destructor frees nothing.
        Clear();
        Rows = std::exchange(other.Rows, 0);
        Cols = std::exchange(other.Cols, 0);
        Data = std::exchange(other.Data, nullptr);
    }
    return *this;
}

Matrix& Matrix::operator=(float value)
{
    // On allocation failure the matrix stays empty and the value is dropped.
    if (Resize(1, 1)) {
        Data[0][0] = value;
    }
    return *this;
}

void Matrix::Clear()
{
    // The table comes from calloc, so rows that Resize never reached are null, and std::free
    // ignores null.
    if (Data != nullptr) {
        for (uint32_t r = 0; r < Rows; ++r) {
            std::free(Data[r]);
        }
        std::free(Data);
    }
    Data = nullptr;
    Rows = 0;
    Cols = 0;
}

bool Matrix::Resize(uint32_t rows, uint32_t cols)
{
    // Only this path keeps the old values; every other size comes back zeroed.
    if (Data != nullptr && Rows == rows && Cols == cols) {
        return true;
    }
    Clear();
    if (rows == 0 || cols == 0) {
        return true;
    }
    Data = static_cast<float**>(std::calloc(rows, sizeof(float*)));
    if (Data == nullptr) {
        return false;
    }
    // The sizes are set before the rows are allocated, so Clear on a later failure walks the whole
    // table.
    Rows = rows;
    Cols = cols;
    for (uint32_t r = rows; r-- > 0;) {
        Data[r] = static_cast<float*>(std::calloc(cols, sizeof(float)));
        if (Data[r] == nullptr) {
            Clear();
            return false;
        }
    }
    return true;
}

void Matrix::Assign(const Matrix& source, Matrix& destination)
{
    // A source with no table still sizes the destination, but its rows stay zero.
    if (&source == &destination || !destination.Resize(source.Rows, source.Cols)) {
        return;
    }
    for (uint32_t r = 0; source.Data != nullptr && r < destination.Rows; ++r) {
        destination.SetRow(r, source.Data[r]);
    }
}

float& Matrix::operator()(uint32_t row, uint32_t col)
{
    // Writes through an out-of-range index land in the spare cell and leave the matrix unchanged.
    return Data != nullptr && row < Rows && col < Cols ? Data[row][col] : SpareCell();
}

const float& Matrix::operator()(uint32_t row, uint32_t col) const
{
    return Data != nullptr && row < Rows && col < Cols ? Data[row][col] : SpareCell();
}

float* Matrix::operator[](uint32_t row) const
{
    // No column bound applies to the returned pointer; it points at Cols floats.
    return Data != nullptr && row < Rows ? Data[row] : nullptr;
}

void Matrix::SetRow(uint32_t row, const float* values)
{
    if (Data != nullptr && row < Rows && values != nullptr) {
        // Exactly Cols floats are read, so values must hold at least that many.
        std::memcpy(Data[row], values, Cols * sizeof(float));
    }
}

void Matrix::Fill(float value)
{
    // The lambda ignores the old element and returns the value.
    CombineScalar(value, [](float, float v) { return v; });
}

void Matrix::SetIdentity()
{
    for (uint32_t r = 0; Data != nullptr && r < Rows; ++r) {
        for (uint32_t c = 0; c < Cols; ++c) {
            Data[r][c] = r == c ? 1.0f : 0.0f;
        }
    }
}

void Matrix::SwapRows(uint32_t first, uint32_t second)
{
    if (Data != nullptr && first < Rows && second < Rows) {
        // Only the row pointers are exchanged; no elements are copied.
        std::swap(Data[first], Data[second]);
    }
}

bool Matrix::operator==(const Matrix& other) const
{
    if (Rows != other.Rows || Cols != other.Cols) {
        return false;
    }
    // Equal sizes with a missing table are equal only when both tables are missing.
    if (Data == nullptr || other.Data == nullptr) {
        return Data == other.Data;
    }
    for (uint32_t r = 0; r < Rows; ++r) {
        for (uint32_t c = 0; c < Cols; ++c) {
            if (!(Data[r][c] == other.Data[r][c])) {
                return false;
            }
        }
    }
    return true;
}

long double Matrix::SumOfSquares() const
{
    // A float squared is exact in long double and cannot overflow there; only the sum can round.
    long double sum = 0.0L;
    for (uint32_t r = 0; Data != nullptr && r < Rows; ++r) {
        for (uint32_t c = 0; c < Cols; ++c) {
            const long double value = Data[r][c];
            sum += value * value;
        }
    }
    return sum;
}

template <typename Combine> Matrix& Matrix::CombineScalar(float value, Combine combine)
{
    for (uint32_t r = 0; Data != nullptr && r < Rows; ++r) {
        for (uint32_t c = 0; c < Cols; ++c) {
            Data[r][c] = combine(Data[r][c], value);
        }
    }
    return *this;
}

template <typename Combine> Matrix& Matrix::CombineElements(const Matrix& other, Combine combine)
{
    // A mismatch, or a missing table on either side, clears this matrix, so adding an empty matrix
    // yields an empty one.
    if (Rows != other.Rows || Cols != other.Cols || Data == nullptr || other.Data == nullptr) {
        Clear();
        return *this;
    }
    for (uint32_t r = 0; r < Rows; ++r) {
        for (uint32_t c = 0; c < Cols; ++c) {
            Data[r][c] = combine(Data[r][c], other.Data[r][c]);
        }
    }
    return *this;
}

Matrix& Matrix::operator+=(float value)
{
    return CombineScalar(value, [](float e, float v) { return e + v; });
}

Matrix& Matrix::operator-=(float value)
{
    return CombineScalar(value, [](float e, float v) { return e - v; });
}

Matrix& Matrix::operator*=(float value)
{
    return CombineScalar(value, [](float e, float v) { return e * v; });
}

Matrix& Matrix::operator/=(float value)
{
    return CombineScalar(value, [](float e, float v) { return e / v; });
}

Matrix& Matrix::operator+=(const Matrix& other)
{
    return CombineElements(other, [](float e, float o) { return e + o; });
}

Matrix& Matrix::operator-=(const Matrix& other)
{
    return CombineElements(other, [](float e, float o) { return e - o; });
}

Matrix& Matrix::operator*=(const Matrix& other)
{
    // The product is built in a temporary and then moved in, so this matrix is not overwritten
    // while it is still being read.
    return *this = *this * other;
}

Matrix& Matrix::operator/=(const Matrix& other)
{
    const Matrix inverse = other.Inverse();
    if (inverse.Data == nullptr) {
        Clear();
        return *this;
    }
    return *this = *this * inverse;
}

Matrix Matrix::Inverse() const
{
    if (Rows != Cols || !HasRows(*this)) {
        return Matrix();
    }
    Matrix identity(Rows, Cols);
    identity.SetIdentity();
    return SolveLinear(identity, *this);
}

double Matrix::Determinant() const
{
    uint32_t exchanges = 0;
    // Passing an empty B eliminates A alone, so w is n x n.
    const Matrix w = Eliminate(Matrix(), *this, exchanges);
    if (w.Data == nullptr) {
        return 0.0;
    }
    double product = 1.0;
    for (uint32_t i = 0; i < w.Rows; ++i) {
        // Subtracting multiples of the pivot row leaves the determinant unchanged, so it is the
        // product of the pivots. For example, [[0,1],[1,0]] needs one exchange, has pivots 1 and
        // 1, and gives -1.
        product *= w.Data[i][i];
    }
    return exchanges % 2 == 0 ? product : -product;
}

int Matrix::Check()
{
    if (Data == nullptr) {
        const bool sized = Rows != 0 || Cols != 0;
        Rows = 0;
        Cols = 0;
        return sized ? CheckSizeWithoutTable : CheckOk;
    }
    // With Rows 0 only the table is freed; with Cols 0 the rows are freed too.
    if (Rows == 0 || Cols == 0) {
        Clear();
        return CheckTableWithoutSize;
    }
    for (uint32_t r = 0; r < Rows; ++r) {
        if (Data[r] == nullptr) {
            Clear();
            return CheckMissingRow;
        }
    }
    return CheckOk;
}

Matrix operator*(const Matrix& a, const Matrix& b)
{
    // The result is a.Rows x b.Cols. If allocating it fails, the loop does not run and the empty
    // matrix is returned.
    if (!HasRows(a) || !HasRows(b) || a.Cols != b.Rows) {
        return Matrix();
    }
    Matrix product(a.Rows, b.Cols);
    for (uint32_t i = 0; product.Data != nullptr && i < a.Rows; ++i) {
        for (uint32_t j = 0; j < b.Cols; ++j) {
            float& sum = product.Data[i][j];
            sum = 0.0f;
            for (uint32_t k = 0; k < a.Cols; ++k) {
                // For example, [1,2] times the column [3,4] gives 1*3 + 2*4 = 11.
                sum += a.Data[i][k] * b.Data[k][j];
            }
        }
    }
    return product;
}

Matrix operator*(const Matrix& m, float value)
{
    Matrix result(m);
    result *= value;
    return result;
}

Matrix operator/(const Matrix& m, float value)
{
    Matrix result(m);
    result /= value;
    return result;
}

Matrix EliminateAugmented(const Matrix& b, const Matrix& a)
{
    uint32_t exchanges = 0;
    return Eliminate(b, a, exchanges);
}

Matrix SolveLinear(const Matrix& b, const Matrix& a)
{
    const uint32_t n = a.Rows;
    // Unlike Eliminate, SolveLinear needs a non-empty B.
    if (!HasRows(b) || b.Rows != n || a.Cols != n) {
        return Matrix();
    }
    const Matrix w = EliminateAugmented(b, a);
    if (w.Data == nullptr) {
        return Matrix();
    }
    const uint32_t width = w.Cols;
    // Back substitution runs from the last row up. Only the B columns of row i are scaled by
    // 1/pivot; the A part is never read again. Each row above then loses its unscaled rowQ[i]
    // times those scaled values. For example, A = diag(2,4) and B = [2;8] give X = [1;2].
    for (uint32_t i = n; i-- > 0;) {
        float* rowI = w.Data[i];
        const float scale = 1.0f / rowI[i];
        for (uint32_t k = n; k < width; ++k) {
            rowI[k] *= scale;
        }
        for (uint32_t q = 0; q < i; ++q) {
            float* rowQ = w.Data[q];
            const float factor = rowQ[i];
            for (uint32_t k = n; k < width; ++k) {
                rowQ[k] -= factor * rowI[k];
            }
        }
    }
    // Columns n and onward of w hold X, and they are copied out row by row.
    Matrix x(n, b.Cols);
    for (uint32_t r = 0; x.Data != nullptr && r < n; ++r) {
        x.SetRow(r, w.Data[r] + n);
    }
    return x;
}

Matrix MatrixExp(const Matrix& m, int terms)
{
    if (!HasRows(m) || m.Rows != m.Cols) {
        return Matrix();
    }
    Matrix sum(m.Rows, m.Cols);
    sum.SetIdentity();
    Matrix term(m);
    // i is 64-bit so that ++i cannot overflow when terms is INT_MAX. The do-while adds at least I
    // + M. For example, terms 3 adds M and then M^2/2.
    int64_t i = 2;
    do {
        sum += term;
        // The reciprocal 1/i is computed in double, then narrowed to float.
        term = (term * m) * static_cast<float>(1.0 / static_cast<double>(i));
        ++i;
    } while (i <= terms);
    return sum;
}
