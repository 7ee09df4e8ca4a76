#include "fifochart/fifo_chart_controller.h"
#include "core/error.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pulsa;

namespace {

std::vector<QPointF> points(int from, int to)
{
    std::vector<QPointF> out;
    for (int i = from; i < to; ++i)
        out.emplace_back(i, i * 10);
    return out;
}

std::vector<double> xs(const FifoChartController& c, const std::string& name)
{
    std::vector<double> out;
    for (const auto& p : c.series(name)->notifier->data())
        out.push_back(p.x());
    return out;
}

struct Fixture : ::testing::Test {
    FifoChartController controller{BackgroundSpec{}};
    std::shared_ptr<const LineSpec> spec = std::make_shared<LineSpec>();
};

}  // namespace

TEST_F(Fixture, TrimsToCapacityKeepingTheNewestInOrder)
{
    controller.setFifoCapacity(5);
    controller.addDataSeries("s", spec);
    controller.addAll(points(0, 3), "s");
    EXPECT_EQ(xs(controller, "s"), (std::vector<double>{0, 1, 2}));
    controller.addAll(points(3, 7), "s");
    EXPECT_EQ(xs(controller, "s"), (std::vector<double>{2, 3, 4, 5, 6}));
}

TEST_F(Fixture, CapacitySetLaterTrimsOnlyAtTheNextAppend)
{
    controller.addDataSeries("s", spec);
    controller.addAll(points(0, 7), "s");
    EXPECT_EQ(xs(controller, "s").size(), 7u);
    controller.setFifoCapacity(5);
    EXPECT_EQ(xs(controller, "s").size(), 7u);
    controller.addAll(points(7, 8), "s");
    EXPECT_EQ(xs(controller, "s"), (std::vector<double>{3, 4, 5, 6, 7}));
}

TEST_F(Fixture, EveryAppendNotifiesItsSeriesOnly)
{
    controller.addDataSeries("a", spec);
    controller.addDataSeries("b", spec);
    int a = 0, b = 0;
    auto subA = controller.series("a")->notifier->addListener([&] { ++a; });
    auto subB = controller.series("b")->notifier->addListener([&] { ++b; });
    controller.addAll(points(0, 2), "a");
    controller.addAll({}, "a");  // an empty batch still counts as an assignment
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 0);
    subA.cancel();
    controller.addAll(points(0, 1), "a");
    EXPECT_EQ(a, 2);
}

TEST_F(Fixture, AppendToUnknownSeriesFailsWithoutChangingAnything)
{
    controller.addDataSeries("a", spec);
    controller.addAll(points(0, 2), "a");
    try {
        controller.addAll(points(0, 2), "nope");
        FAIL() << "expected a failure";
    } catch (const PulsaException& e) {
        EXPECT_EQ(e.error().kind, Error::Kind::NotFound);
    }
    EXPECT_EQ(xs(controller, "a").size(), 2u);
}

TEST_F(Fixture, ReplacingASeriesEmptiesItAndKeepsItsPlace)
{
    auto other = std::make_shared<LineSpec>(LineSpec{3.0, 0xFFFF0000, StrokeCap::Butt, false, std::nullopt});
    controller.addDataSeries("x", spec);
    controller.addDataSeries("y", spec);
    controller.addAll(points(0, 4), "x");
    int structureChanges = 0;
    auto sub = controller.addSeriesListener([&] { ++structureChanges; });
    controller.addDataSeries("x", other);
    ASSERT_EQ(controller.dataMap().size(), 2u);
    EXPECT_EQ(controller.dataMap()[0].name, "x");
    EXPECT_EQ(controller.dataMap()[1].name, "y");
    EXPECT_TRUE(controller.series("x")->notifier->data().empty());
    EXPECT_EQ(controller.lineSpec("x"), other);
    EXPECT_EQ(structureChanges, 1);
}

TEST(DataChangeNotifierTest, AssigningTheSameListAgainNotifies)
{
    DataChangeNotifier n;
    int calls = 0;
    auto sub = n.addListener([&] { ++calls; });
    std::vector<QPointF> list{{1, 2}};
    n.setData(list);
    n.setData(n.data());
    EXPECT_EQ(calls, 2);
}

TEST(DataChangeNotifierTest, SubscriptionMayOutliveTheNotifier)
{
    Subscription sub;
    {
        DataChangeNotifier n;
        sub = n.addListener([] {});
    }
    sub.cancel();  // must not touch the destroyed notifier
    SUCCEED();
}
