/*
 * Tests two rules of the control layer. First, a component's name is unique among its owner's
 * components regardless of case, and is found the same way. Second, aligned children are laid out
 * inside the parent's bevel: top ones are stacked by their current top, the bottom one sits at the
 * foot, and the client one fills what lies between. Deleting a component frees its name, and
 * resize handlers fire only on a real change of size.
 */
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"

#include <gtest/gtest.h>

using namespace vcl;

TEST(Component, NamesAreUniqueWithoutRegardToCaseAndFoundByName)
{
    TComponent owner(nullptr);
    auto* a = new TComponent(&owner);
    a->SetName(QStringLiteral("SB1"));
    EXPECT_EQ(owner.FindComponent(QStringLiteral("sb1")), a);
    auto* b = new TComponent(&owner);
    // Names that differ only in case clash.
    EXPECT_THROW(b->SetName(QStringLiteral("Sb1")), EComponentError);
    // Deleting a takes it out of the owner, freeing the name and leaving one component.
    delete a;
    EXPECT_EQ(owner.FindComponent(QStringLiteral("SB1")), nullptr);
    b->SetName(QStringLiteral("SB1"));
    EXPECT_EQ(owner.FindComponent(QStringLiteral("SB1")), b);
    EXPECT_EQ(owner.ComponentCount(), 1);
}

TEST(Alignment, TopChildrenStackByTheirTopAndTheClientChildFillsTheRest)
{
    TPanel parent(nullptr);
    parent.SetBounds(0, 0, 180, 306);
    auto add = [&](TAlign align, int top, int height) {
        auto* p = new TPanel(&parent);
        p->SetBounds(0, top, 10, height);
        p->SetParent(&parent);
        p->SetAlign(align);
        return p;
    };
    TPanel* upper = add(alTop, 0, 30);
    TPanel* lower = add(alTop, 200, 20);
    TPanel* bottom = add(alBottom, 0, 19);
    TPanel* client = add(alClient, 0, 0);

    // Inside the one-pixel bevel: 1..179 x 1..305.
    EXPECT_EQ(upper->Top(), 1);
    EXPECT_EQ(upper->Width(), 178);
    EXPECT_EQ(lower->Top(), 31);
    EXPECT_EQ(bottom->Top(), 305 - 19);
    // The client starts below the bevel row and both top panels: 1 + 30 + 20 = 51. Its height is
    // what remains above the bottom panel at 286.
    EXPECT_EQ(client->Top(), 51);
    EXPECT_EQ(client->Height(), 305 - 19 - 51);

    // Top children are stacked in the order of their current top edge.
    lower->SetTop(0);
    EXPECT_EQ(lower->Top(), 1);
    // Lower, moved to top 0, now comes first at 1, and upper follows at 1 + 20 = 21.
    EXPECT_EQ(upper->Top(), 21);

    // A resize handler that changes the size again sees the new size first,
    // and the siblings follow the final one.
    std::vector<int> seen;
    upper->OnResize = [&](TObject*) {
        seen.push_back(upper->Height());
        if (upper->Height() < 100) upper->SetHeight(100);
    };
    upper->SetHeight(60);
    EXPECT_EQ(seen, (std::vector<int>{60, 100}));
    // The handler forced upper to 100, so the client starts at 1 + 100 + 20 = 121.
    EXPECT_EQ(client->Top(), 121);
    EXPECT_EQ(client->Height(), 305 - 19 - 121);
    upper->SetHeight(100);
    EXPECT_EQ(seen.size(), 2u) << "the same size fires nothing";
}
