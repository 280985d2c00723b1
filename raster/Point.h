#pragma once

// Value holders: one number handed out and accepted as a double. Holders are passed as Point*;
// none is copied through the interface. Reads and writes are plain: bound to one thread at a time.

#include <cstdint>

// The base holder keeps nothing: Get gives 0.0 and Set is ignored.
class Point {
public:
    virtual ~Point() = default;
    virtual double Get() const;
    virtual void Set(double value);
};

// Holds one double, NaN included; starts at 0.0.
class DoublePoint : public Point {
public:
    double Get() const override;
    void Set(double value) override;

    double Value = 0.0;
};

// A byte seen as a number; the byte is borrowed and must outlive the holder. Without a byte,
// Get gives 0.0 and Set is ignored. Set stores 0 for values below 0, NaN and values of 2^31 and
// above; otherwise the low 8 bits of the value truncated toward zero (255.9 gives 255, 300 gives 44).
class ByteWrapPoint : public Point {
public:
    explicit ByteWrapPoint(uint8_t* byte = nullptr)
        : byte_(byte)
    {
    }
    double Get() const override;
    void Set(double value) override;

private:
    uint8_t* byte_;
};
