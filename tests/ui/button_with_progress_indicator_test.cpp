/*
 * A stream of bools switches the button between idle and busy: true disables it and shows the
 * spinner, false brings it back. Clicks are counted through the callback given to the constructor.
 */
#include "ui/button_with_progress_indicator.h"
#include "manual_scheduler.h"
#include "ui/circular_progress_indicator.h"

#include <gtest/gtest.h>

using namespace pulsa;

TEST(ButtonWithProgressIndicator, BusyButtonSwapsItsIconForASpinnerAndDisables)
{
    ScopedManualScheduler sched;
    ReplayStream<bool> busy;
    int runs = 0;
    ButtonWithProgressIndicator button(busy, QIcon(), "Save", [&] { ++runs; });
    button.show();
    EXPECT_TRUE(button.isEnabled());  // no value yet counts as idle
    button.click();
    EXPECT_EQ(runs, 1);

    busy.add(true);
    sched.runPending();
    EXPECT_FALSE(button.isEnabled());
    EXPECT_TRUE(button.progressIndicator()->isVisible());
    EXPECT_EQ(button.progressIndicator()->size(), QSize(24, 24));
    EXPECT_EQ(button.progressIndicator()->strokeWidth(), 4);

    busy.add(false);
    sched.runPending();
    EXPECT_TRUE(button.isEnabled());
    EXPECT_FALSE(button.progressIndicator()->isVisible());

    // Without an action the button stays disabled.
    ButtonWithProgressIndicator inert(busy, QIcon(), "Save", {});
    // The last value on the stream is false, so the empty callback alone accounts for the disabled
    // state.
    EXPECT_FALSE(inert.isEnabled());
}
