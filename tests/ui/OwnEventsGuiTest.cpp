/*
 * Tests the program's own event types and the helpers that send them. The types must come out in
 * increasing order above wxEVT_FIRST. SendNewFrameEvent delivers at once, with the frame's id and
 * no event object, and does nothing for a null frame. SendOwnEvent gives a command event to the
 * sender's handlers first and then passes it to the parent, unless a handler there stops it. Each
 * frame is destroyed and pending events are run, so its deferred deletion is done before the next
 * case starts.
 */
#include "ui/OwnEvents.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include <string>

#include "support/GuiTest.h"

namespace {

TEST(OwnEvents, TypesAreAllocatedDistinctInTheirStartUpOrder)
{
    const wxEventType types[] = {NewFrameEvent, ChartClosedEvent, HistogramClosedEvent,
        CameraModeChangedEvent, CameraSelectedEvent, TextClickedEvent};
    // Comparing each type with the one before it, starting at index 1, checks the whole order with
    // one comparison fewer than there are types.
    for (size_t i = 1; i < std::size(types); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(types[i - 1], types[i]);
    }
    EXPECT_GT(types[0], wxEVT_FIRST);
}

TEST(OwnEvents, NewFrameIsHandledBeforeSendReturns)
{
    constexpr int FrameId = 4711;
    auto* frame = new wxFrame(nullptr, FrameId, "main");
    int calls = 0;
    frame->Bind(NewFrameEvent, [&](wxCommandEvent& event) {
        ++calls;
        EXPECT_EQ(event.GetId(), FrameId);
        EXPECT_EQ(event.GetEventObject(), nullptr);
    });
    // The count is checked right after the call returns, so the handler must have run inside the
    // send rather than from a later event loop pass.
    SendNewFrameEvent(frame);
    EXPECT_EQ(calls, 1);
    // For a null frame no handler runs and the count stays at 1.
    SendNewFrameEvent(nullptr);
    EXPECT_EQ(calls, 1);
    frame->Destroy();
    guitest::RunPendingEvents();
}

// A settings-like child and the main window above it; each records what reached it.
TEST(OwnEvents, SenderHandlesFirstThenTheEventTravelsToItsParentUnlessHandled)
{
    const struct {
        const char* name;
        wxEventType type;
        bool childHandles, childSkips;
        std::string reached;
    } cases[] = {
        {"mode change handled by both, child first", CameraModeChangedEvent, true, true, "child;parent;"},
        {"camera choice only the parent handles", CameraSelectedEvent, false, false, "parent;"},
        {"a handler that does not skip ends it", CameraSelectedEvent, true, false, "child;"},
        {"chart closed goes up unhandled", ChartClosedEvent, false, false, "parent;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* parent = new wxFrame(nullptr, wxID_ANY, "main");
        auto* child = new wxFrame(parent, wxID_ANY, "settings");
        std::string reached;
        // Bind needs a typed tag, so the plain wxEventType from the table is wrapped as a tag for
        // wxCommandEvent handlers.
        const wxEventTypeTag<wxCommandEvent> tag(c.type);
        parent->Bind(tag, [&](wxCommandEvent& event) {
            reached += "parent;";
            EXPECT_EQ(event.GetEventObject(), child);
            EXPECT_EQ(event.GetId(), child->GetId());
        });
        if (c.childHandles)
            child->Bind(tag, [&](wxCommandEvent& event) {
                reached += "child;";
                // Skip(true) lets the event go on up to the parent; Skip(false) marks it handled
                // and it stops at the child.
                event.Skip(c.childSkips);
            });
        SendOwnEvent(*child, c.type);
        EXPECT_EQ(reached, c.reached);
        // The child frame was created with parent as its parent. Running pending events finishes
        // the deferred deletion before the next case builds new frames.
        parent->Destroy();
        guitest::RunPendingEvents();
    }
}

TEST(OwnEvents, ClickedLabelReachesItsDialog)
{
    wxDialog dialog(nullptr, wxID_ANY, "About");
    constexpr int LabelId = 2;
    // The label is a child of the dialog, which lives on the stack; the label's id is what the
    // dialog's handler must see.
    auto* label = new wxStaticText(&dialog, LabelId, "www");
    int clickedId = 0;
    dialog.Bind(TextClickedEvent, [&](wxCommandEvent& event) { clickedId = event.GetId(); });
    SendOwnEvent(*label, TextClickedEvent);
    EXPECT_EQ(clickedId, LabelId);
}

} // namespace
