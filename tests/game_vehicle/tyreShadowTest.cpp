// A wheeled vehicle's tyres in its shadow mask: each placed as the vehicle draws it, at its hub
// lowered by the spring's reach, turned outwards, spun and steered.
#include "wheeledVehicleTestSupport.h"

#include <cmath>

#include "lighting/objectShadows.h"

using namespace rigidtest;

namespace {

class TyreShadowTest : public WheeledTest {};

Point3F moved(const MatrixF& m, Point3F p) {
    m.mulP(p);
    return p;
}

TEST_F(TyreShadowTest, TyresArePlacedAsTheVehicleDrawsThem) {
    // A client's car: only clients draw tyres.
    WheeledVehicle* car = makeCar<RenderCar>(makeCarData("Shadowed"), Point3F(0, 0, 2));
    ASSERT_NE(car, nullptr);
    ASSERT_GT(car->getWheelCount(), 1);
    MatrixF toWorld(true);
    toWorld.setPosition(Point3F(10, 20, 30));
    for (S32 i = 0; i < car->getWheelCount(); ++i) {
        const WheeledVehicle::Wheel& w = car->getWheel(i);
        ASSERT_TRUE(w.data && w.spring && w.shapeInstance) << i;
        const Point3F& p = w.data->pos;
        const MatrixF m = lkObjectShadows::tyreTransform(car, i, toWorld);
        // The hub: the layout's place, lowered by the spring's length times its extension.
        const Point3F hub = moved(m, Point3F(0, 0, 0));
        EXPECT_NEAR(hub.x, 10 + p.x, 1e-4);
        EXPECT_NEAR(hub.y, 20 + p.y, 1e-4);
        EXPECT_NEAR(hub.z, 30 + p.z - w.spring->length * w.extension, 1e-4);
        // The tyre's own x axis turns a quarter about z: to +y on the right, to -y on the left.
        const Point3F axle = moved(m, Point3F(1, 0, 0)) - hub;
        EXPECT_NEAR(axle.y, p.x > 0 ? 1.0f : -1.0f, 1e-4) << i;
        EXPECT_NEAR(axle.x, 0.0f, 1e-4);
    }
    // Spun a quarter turn about the vehicle's x axis, the tyre's x axis stands up.
    auto& wheel = const_cast<WheeledVehicle::Wheel&>(car->getWheel(0));
    wheel.apos = 0.25f;
    const MatrixF spun = lkObjectShadows::tyreTransform(car, 0, MatrixF(true));
    const Point3F hub = moved(spun, Point3F(0, 0, 0));
    const Point3F ahead = moved(spun, Point3F(1, 0, 0)) - hub;
    EXPECT_NEAR(std::fabs(ahead.z), 1.0f, 1e-4);
}

} // namespace
