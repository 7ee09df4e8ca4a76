/*
 * A dialog is held to the window size less 80 pixels across and 48 down, so 500 x 400 allows 420 x
 * 352 even for content that asks for 2000 x 2000.
 */
#include "ui/pulsa_dialog.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace pulsa;

TEST(PulsaDialog, DialogKeepsItsDistanceFromTheWindow)
{
    EXPECT_EQ(PulsaDialog::maximumSizeFor(QSize(1000, 700)), QSize(920, 652));
    QWidget window;
    window.resize(500, 400);
    window.show();
    struct Large : QWidget {
        QSize sizeHint() const override { return {2000, 2000}; }
    };
    PulsaDialog dialog(new Large, "Title", {}, &window);
    dialog.show();
    EXPECT_LE(dialog.width(), 420);
    EXPECT_LE(dialog.height(), 352);
    EXPECT_EQ(dialog.title(), "Title");
    dialog.close();
}
