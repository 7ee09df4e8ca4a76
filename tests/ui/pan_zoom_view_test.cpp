// The pan-and-zoom view of a record sheet in virtual time: zoom limits around the pointer, the
// margins, and a picture drawn only when the zoom rests.
#include "ui/pan_zoom_view.h"

#include "manual_scheduler.h"
#include "ui/ecg_record_sheet.h"

#include <QThreadPool>

#include <gtest/gtest.h>

using namespace pulsa;

namespace {

struct PanZoomViewTest : ::testing::Test {
    ScopedManualScheduler sched;
    PanZoomView view{std::make_unique<EcgRecordSheet>(52.2, QStringLiteral("s"))};

    PanZoomViewTest()
    {
        view.resize(800, 600);
        view.sharpen();
        settle();
    }

    // Lets the picture thread finish and hands its pictures to the view.
    void settle()
    {
        do {
            PanZoomView::pictureThreadPool().waitForDone();
        } while (sched.runPending() > 0);
    }
};

}  // namespace

TEST_F(PanZoomViewTest, StartsUnscaledAtTheTopLeft)
{
    EXPECT_EQ(view.scale(), 1.0);
    EXPECT_EQ(view.offset(), QPointF(0, 0));
    EXPECT_EQ(view.pictureRenderCount(), 1);
    EXPECT_TRUE(view.hasPicture());
    EXPECT_EQ(view.pictureScale(), view.devicePixelRatioF());
}

TEST_F(PanZoomViewTest, ZoomStaysWithinLimitsAroundThePointer)
{
    const QPointF anchor(300, 200);
    view.zoomBy(2.0, anchor);
    EXPECT_DOUBLE_EQ(view.scale(), 2.0);
    // The sheet point under the pointer stays under it.
    EXPECT_EQ(view.offset(), QPointF(-300, -200));
    view.zoomBy(10, anchor);
    EXPECT_DOUBLE_EQ(view.scale(), PanZoomView::kMaxScale);
    view.zoomBy(0.01, anchor);
    EXPECT_DOUBLE_EQ(view.scale(), PanZoomView::kMinScale);
}

TEST_F(PanZoomViewTest, PanningStopsAtHalfTheSheetOfMargin)
{
    const QSizeF sheet = view.sheet().sheetSize();
    view.panBy(QPointF(5000, 5000));
    EXPECT_NEAR(view.offset().x(), sheet.width() / 2, 1e-9);
    EXPECT_NEAR(view.offset().y(), sheet.height() / 2, 1e-9);
    view.panBy(QPointF(-50000, -50000));
    EXPECT_NEAR(view.offset().x(), 800 - sheet.width() * 1.5, 1e-9);
    EXPECT_NEAR(view.offset().y(), 600 - sheet.height() * 1.5, 1e-9);
    // The margin grows with the zoom.
    view.zoomBy(2.0, QPointF(0, 0));
    view.panBy(QPointF(50000, 50000));
    EXPECT_NEAR(view.offset().x(), sheet.width(), 1e-9);
}

TEST_F(PanZoomViewTest, PanReusesThePictureAndZoomRedrawsItOnceWhenItRests)
{
    view.panBy(QPointF(-100, -50));
    view.grab();
    EXPECT_EQ(view.pictureRenderCount(), 1);
    for (int i = 0; i < 5; ++i) {
        view.zoomBy(1.1, QPointF(400, 300));
        sched.advance(std::chrono::milliseconds(50));
    }
    view.grab();
    EXPECT_EQ(view.pictureRenderCount(), 1) << "scaled from the old picture while zooming";
    sched.advance(PanZoomView::kSharpenDelay);
    EXPECT_EQ(view.pictureRenderCount(), 2);
    settle();
    EXPECT_NEAR(view.pictureScale(), view.scale() * view.devicePixelRatioF(), 1e-9);
    view.grab();
    EXPECT_EQ(view.pictureRenderCount(), 2);
}

TEST_F(PanZoomViewTest, NewContentReplacesThePictureAndALateOneIsDropped)
{
    view.sheet().setRows({std::vector<int>(1280, 1000)});
    view.sharpen();
    // Content changing again while that picture is drawn: the older one is shown only until the
    // newer arrives, never after it.
    view.sheet().setRows({std::vector<int>(1280, -500)});
    view.sharpen();
    settle();
    EXPECT_EQ(view.pictureRenderCount(), 3);
    view.grab();
    EXPECT_EQ(view.pictureRenderCount(), 3) << "the latest picture is current";
    // A view closed while its picture is drawn takes no answer.
    auto other = std::make_unique<PanZoomView>(std::make_unique<EcgRecordSheet>(52.2, QStringLiteral("s")));
    other->sharpen();
    other.reset();
    settle();
}
