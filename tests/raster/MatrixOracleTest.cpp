/*
 * Checks the determinant, inverse, linear solve and matrix exponential series against a Python
 * script that works in exact fractions. Each case is sent as one text line with its floats in
 * hexadecimal, so the script sees exactly the values the matrices hold. The script answers with
 * lines of "case what values", which are gathered into a map keyed by case and quantity. Each
 * result of the Matrix code is then compared element by element within a tolerance, and "none"
 * marks a singular case in which no matrix is expected.
 */
#include "raster/Matrix.h"

#include "support/OracleRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Compares the matrix algebra with exact rational arithmetic done by Python's fractions module,
// by methods other than elimination: the determinant by the permutation expansion, the inverse
// from cofactors, the series from exact powers and factorials.
namespace {

// Each input line is name, n, m, terms, then n * n values of A followed by n * m values of B. The
// series sums M^k / k! for k below max(terms, 2), identity included, so terms 4 gives I + M + M²/2
// + M³/6. The repr of each float prints a double that reads back exactly.
constexpr const char* ExactAlgebraScript = R"PY(
import sys
from fractions import Fraction
from itertools import permutations
from math import factorial

def det(a):
    n = len(a)
    total = Fraction(0)
    for p in permutations(range(n)):
        inversions = sum(1 for i in range(n) for j in range(i + 1, n) if p[i] > p[j])
        term = Fraction(-1 if inversions % 2 else 1)
        for i in range(n):
            term *= a[i][p[i]]
        total += term
    return total

def minor(a, row, col):
    return [[a[r][c] for c in range(len(a)) if c != col] for r in range(len(a)) if r != row]

def inverse(a):
    d = det(a)
    if d == 0:
        return None
    n = len(a)
    if n == 1:
        return [[1 / d]]
    return [[(-1) ** (i + j) * det(minor(a, j, i)) / d for j in range(n)] for i in range(n)]

def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(len(b))) for j in range(len(b[0]))]
            for i in range(len(a))]

def series(m, terms):
    n = len(m)
    power = [[Fraction(int(i == j)) for j in range(n)] for i in range(n)]
    total = [row[:] for row in power]
    for k in range(1, max(terms, 2)):
        power = mul(power, m)
        total = [[t + p / factorial(k) for t, p in zip(tr, pr)] for tr, pr in zip(total, power)]
    return total

def text(rows):
    return " ".join(repr(float(x)) for row in rows for x in row)

for line in sys.stdin:
    fields = line.split()
    if not fields:
        continue
    name, n, m, terms = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    values = [Fraction(float.fromhex(v)) for v in fields[4:]]
    a = [values[r * n:(r + 1) * n] for r in range(n)]
    b = [values[n * n + r * m:n * n + (r + 1) * m] for r in range(n)]
    inv = inverse(a)
    print(name, "det", repr(float(det(a))))
    print(name, "inverse", "none" if inv is None else text(inv))
    print(name, "solve", "none" if inv is None else text(mul(inv, b)))
    print(name, "series", text(series(a, terms)))
)PY";

struct OracleCase {
    const char* name;
    uint32_t n;
    // m is the number of columns of the right-hand side B.
    uint32_t m;
    int terms;
    std::vector<float> a; // n x n, row by row
    std::vector<float> b; // n x m, row by row
};

Matrix Build(uint32_t rows, uint32_t cols, const std::vector<float>& values)
{
    Matrix result(rows, cols);
    for (uint32_t r = 0; r < rows; ++r) {
        // Row r starts at offset r * cols, taken as size_t so the product cannot overflow 32 bits;
        // values must hold rows * cols floats.
        result.SetRow(r, values.data() + size_t {r} * cols);
    }
    return result;
}

std::string HexFloat(float value)
{
    char text[64];
    // %a prints the exact binary value, which float.fromhex reads back without rounding.
    std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
    return text;
}

// Elements equal within a relative tolerance, or an absolute one near zero.
void ExpectCloseTo(const Matrix& ours, const std::string& expected, const char* what)
{
    SCOPED_TRACE(what);
    // "none" means the script found the determinant zero, and the Matrix result must then have no
    // data.
    if (expected == "none") {
        EXPECT_EQ(ours.Data, nullptr);
        return;
    }
    ASSERT_NE(ours.Data, nullptr);
    // The tolerance is relative above a magnitude of 1 and absolute below it; an exact 250 allows
    // 2.5e-3.
    constexpr double Tolerance = 1e-5;
    std::istringstream values(expected);
    for (uint32_t r = 0; r < ours.Rows; ++r) {
        for (uint32_t c = 0; c < ours.Cols; ++c) {
            double exact = 0;
            ASSERT_TRUE(values >> exact) << "too few values";
            EXPECT_NEAR(ours(r, c), exact, Tolerance * std::max(1.0, std::fabs(exact)))
                << "at (" << r << ", " << c << ")";
        }
    }
    double extra = 0;
    // A value left over means the Matrix result has fewer elements than the exact one.
    EXPECT_FALSE(values >> extra) << "too many values";
}

TEST(MatrixOracle, AgreesWithExactRationalArithmetic)
{
    if (!RequireOracle(SystemPython)) {
        return;
    }
    const std::vector<OracleCase> cases = {
        {"exchange", 2, 1, 4, {0, 1, 1, 0}, {3, -2}},
        {"tridiagonal", 3, 2, 6, {2, -1, 0, -1, 2, -1, 0, -1, 2}, {1, 0, 0, 1, 1, 0}},
        {"pivoting", 4, 2, 8, {0, 2, 1, 3, 1, 1, 0, 2, 4, 0, 1, 1, 2, 3, 5, 0}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"fractions", 3, 1, 10, {0.5f, -0.25f, 0.125f, 0.75f, 0.5f, -0.5f, -0.125f, 0.25f, 1.0f},
            {1, -1, 0.5f}},
        {"negative", 2, 2, 12, {-1, 0.5f, 0.25f, -2}, {1, 0, 0, 1}},
        {"singular", 3, 1, 3, {2, 4, 6, 1, 3, 5, 1, 2, 3}, {1, 1, 1}},
    };
    std::string input;
    for (const OracleCase& c : cases) {
        input += std::string(c.name) + " " + std::to_string(c.n) + " " + std::to_string(c.m) + " "
            + std::to_string(c.terms);
        // A's values come before B's, in the order the script slices them.
        for (const auto* values : {&c.a, &c.b})
            for (const float v : *values)
                input.append(" ").append(HexFloat(v));
        input += "\n";
    }
    const OracleResult run = RunOracle(SystemPython, {"-c", ExactAlgebraScript}, input);
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::map<std::string, std::string> expected; // "<case> <what>" -> values
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name, what, rest;
        fields >> name >> what;
        std::getline(fields, rest);
        // The rest still starts with the space after the quantity name, so leading spaces are cut
        // before the values are stored.
        expected[name + " " + what] = rest.substr(rest.find_first_not_of(' '));
    }

    for (const OracleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix a = Build(c.n, c.n, c.a);
        const Matrix b = Build(c.n, c.m, c.b);
        const std::string key = std::string(c.name) + " ";
        // A missing key means the script printed nothing for this case, and its whole output is
        // shown.
        ASSERT_TRUE(expected.count(key + "det")) << run.out;
        const double exactDeterminant = std::stod(expected[key + "det"]);
        EXPECT_NEAR(a.Determinant(), exactDeterminant, 1e-5 * std::max(1.0, std::fabs(exactDeterminant)));
        ExpectCloseTo(a.Inverse(), expected[key + "inverse"], "inverse");
        // The right-hand side comes first in SolveLinear and is compared with the exact A⁻¹B.
        ExpectCloseTo(SolveLinear(b, a), expected[key + "solve"], "solve");
        // The same term count is used on both sides, so the partial sums compare rather than the
        // limit.
        ExpectCloseTo(MatrixExp(a, c.terms), expected[key + "series"], "series");
    }
}

} // namespace
