/*
 * Appends one byte vector to the end of another.
 */
#include "support/Bytes.h"

void AppendBytes(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}
