/*
 * A screen is tall above a height of 400 and wide above a width of 480; a null widget is not tall.
 */
#include "ui/screen_utils.h"

#include <QSize>
#include <QWidget>

#include <gtest/gtest.h>

using namespace pulsa;

TEST(ScreenUtils, ScreenTestsAreStrict)
{
    EXPECT_FALSE(isTallScreen(QSize(800, 400)));
    EXPECT_TRUE(isTallScreen(QSize(800, 401)));
    EXPECT_FALSE(isWideScreen(QSize(480, 900)));
    EXPECT_TRUE(isWideScreen(QSize(481, 900)));
    EXPECT_FALSE(isTallScreen(static_cast<const QWidget*>(nullptr)));
}
