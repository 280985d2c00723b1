#pragma once

#include <cstdint>

// A dense matrix of floats. Every row is its own zeroed allocation (C allocator) behind a table
// of row pointers, so rows are exchanged by swapping pointers. Size mismatches, singular systems
// and failed allocations give the empty matrix (Rows and Cols 0, no row table); nothing throws.
class Matrix {
public:
    Matrix() = default;
    // rows x cols zeros; the empty matrix when either is 0 or memory is short.
    Matrix(uint32_t rows, uint32_t cols);
    // Row i copied from rowValues[i]; a null table gives the empty matrix, a null row zeros.
    Matrix(uint32_t rows, uint32_t cols, const float* const* rowValues);
    Matrix(uint32_t rows, uint32_t cols, float value);
    // 1 x 1.
    explicit Matrix(float value);
    Matrix(const Matrix& other);
    Matrix(Matrix&& other) noexcept;
    ~Matrix() { Clear(); }

    Matrix& operator=(const Matrix& other);
    Matrix& operator=(Matrix&& other) noexcept;
    // Becomes 1 x 1 holding the value.
    Matrix& operator=(float value);

    // Frees every row present and the row table.
    void Clear();
    // Keeps the elements when the size is already this one; otherwise zeros of the new size.
    // False, leaving the matrix empty, when memory is short; true for a 0-sized request.
    bool Resize(uint32_t rows, uint32_t cols);
    // Gives `destination` the size and elements of `source`.
    static void Assign(const Matrix& source, Matrix& destination);

    uint32_t GetRows() const { return Rows; }
    uint32_t GetCols() const { return Cols; }
    float** GetData() const { return Data; }

    // The element, or a per-thread spare cell for any position outside the matrix: reading it
    // gives whatever was last written there.
    float& operator()(uint32_t row, uint32_t col);
    const float& operator()(uint32_t row, uint32_t col) const;
    // The row's elements; null for a row outside the matrix.
    float* operator[](uint32_t row) const;
    // Copies Cols values into the row; nothing for a row outside the matrix or null values.
    void SetRow(uint32_t row, const float* values);
    void Fill(float value);
    void Zero() { Fill(0.0f); }
    // Ones on the leading diagonal, zeros elsewhere, for any shape.
    void SetIdentity();
    // Exchanges two rows; nothing when either is outside the matrix.
    void SwapRows(uint32_t first, uint32_t second);
    // Same size and every element equal as a float (a NaN makes them differ).
    bool operator==(const Matrix& other) const;
    long double SumOfSquares() const;

    Matrix& operator+=(float value);
    Matrix& operator-=(float value);
    Matrix& operator*=(float value);
    Matrix& operator/=(float value);
    // Element-wise; a size mismatch clears this matrix.
    Matrix& operator+=(const Matrix& other);
    Matrix& operator-=(const Matrix& other);
    // this = this x other; a size mismatch leaves this matrix empty.
    Matrix& operator*=(const Matrix& other);
    // this = this x inverse(other); a singular or non-square other leaves this matrix empty.
    Matrix& operator/=(const Matrix& other);

    // Empty for a non-square or singular matrix.
    Matrix Inverse() const;
    // 0 for a non-square, empty or singular matrix; each row exchange of the elimination flips
    // the sign.
    double Determinant() const;

    // Check codes.
    static constexpr int CheckOk = 0;
    static constexpr int CheckSizeWithoutTable = 1026; // sizes set to 0
    static constexpr int CheckMissingRow = 1027; // the matrix is cleared
    static constexpr int CheckTableWithoutSize = 1028; // the table is freed, sizes set to 0
    // Validates the fields and repairs them to a consistent matrix.
    int Check();

    uint32_t Rows = 0;
    uint32_t Cols = 0;
    float** Data = nullptr; // Rows row pointers, each to Cols floats

private:
    template <typename Combine> Matrix& CombineElements(const Matrix& other, Combine combine);
    template <typename Combine> Matrix& CombineScalar(float value, Combine combine);
};

Matrix operator*(const Matrix& a, const Matrix& b);
Matrix operator*(const Matrix& m, float value);
Matrix operator/(const Matrix& m, float value);

// X with A x X = B, for A square n x n and B with n rows; empty for any other shape or a
// singular A.
Matrix SolveLinear(const Matrix& b, const Matrix& a);
// The upper-triangular n x (n + B.Cols) result of Gaussian elimination with partial pivoting on
// A (n x n) beside B (n rows, or empty); empty for any other shape or a singular A.
Matrix EliminateAugmented(const Matrix& b, const Matrix& a);
// I + M + M^2/2! + ... + M^(terms-1)/(terms-1)!, at least I + M; empty unless M is square and
// not empty.
Matrix MatrixExp(const Matrix& m, int terms);
