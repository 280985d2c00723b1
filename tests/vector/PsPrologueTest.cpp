/*
 * Checks the prologue table and PsPrologueText. Each row must start and end with a newline, define
 * its own name and own a distinct flag bit. PsPrologueText must emit the rows whose bits are set,
 * in table order.
 */
#include "vector/PsPrologue.h"

#include <string>

#include <gtest/gtest.h>

namespace {

std::string Text(const String& text)
{
    return text.IsEmpty() ? std::string() : std::string(text);
}

} // namespace

TEST(PsPrologue, RowsFollowOneAnotherAndDefineTheirNames)
{
    uint32_t seen = 0;
    for (const PsPrologueProc& proc : PsPrologueProcs) {
        SCOPED_TRACE(proc.Name);
        const std::string text = proc.Text;
        EXPECT_EQ(text.front(), '\n');
        EXPECT_EQ(text.back(), '\n');
        EXPECT_NE(text.find("/" + std::string(proc.Name)), std::string::npos);
        EXPECT_EQ(seen & proc.Bit, 0u); // one bit a row
        seen |= proc.Bit;
    }
    // Together, the rows' bits must fill exactly the low 20 bits.
    EXPECT_EQ(seen, 0xFFFFFu);
}

TEST(PsPrologue, EmitsTheRowsOfTheFlagsInTableOrder)
{
    EXPECT_EQ(Text(PsPrologueText(0)), "");
    // A bit outside every row selects nothing.
    EXPECT_EQ(Text(PsPrologueText(0x100000)), "");
    const std::string both = Text(PsPrologueText(PrologueBoxFill1 | PrologueDrawEllipse));
    EXPECT_EQ(both, std::string(PsPrologueProcs[3].Text) + PsPrologueProcs[5].Text);
    EXPECT_LT(both.find("/DrawEllipse"), both.find("/BoxFill1"));
}
