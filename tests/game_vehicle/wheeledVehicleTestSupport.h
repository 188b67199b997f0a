// Set-up of the wheeled vehicle tests: a generated car (tests/data/game/wcar.json) on generated
// tyres and springs.
#pragma once

#include "console/console.h"
#include "game/vehicles/wheeledVehicle.h"
#include "rigidShapeTestSupport.h"
#include "sim/sim.h"

#include <string>

namespace rigidtest {

// Builds the cars the tests drive by evaluating script datablock declarations and looking the
// results up by name. SetUp declares the tyre and spring under the names that makeCar later
// searches for, so it must run before any equipped car is made. A test then passes the result of
// makeCarData to makeCar and steps the car with tick.
class WheeledTest : public RigidShapeTest {
protected:
    void SetUp() override {
        RigidShapeTest::SetUp();
        makeTire("CarTire", "staticFriction = 4; kineticFriction = 1.25; lateralForce = 6000; lateralDamping = 400;"
                            "longitudinalForce = 6000; longitudinalDamping = 400;");
        makeSpring("CarSpring", "length = 0.5; force = 800; damping = 400; antiSwayForce = 3;");
    }
    // The text in `fields` goes straight before the closing brace, so each assignment in it needs
    // its own semicolon.
    WheeledVehicleTire* makeTire(const char* name, const std::string& fields) {
        Con::evaluate(
            (std::string("datablock WheeledVehicleTire(") + name + ") { shapeFile = \"wtire.dts\"; " + fields + "};")
                .c_str(),
            false, nullptr);
        // Null when the name is not found or belongs to another type, so callers can assert on the
        // result.
        return dynamic_cast<WheeledVehicleTire*>(Sim::findObject(name));
    }
    WheeledVehicleSpring* makeSpring(const char* name, const std::string& fields) {
        Con::evaluate((std::string("datablock WheeledVehicleSpring(") + name + ") { " + fields + "};").c_str(), false,
                      nullptr);
        return dynamic_cast<WheeledVehicleSpring*>(Sim::findObject(name));
    }
    // 40 kg with its centre of mass low in the body; engine, brakes and sub-steps as a car has them.
    WheeledVehicleData* makeCarData(const char* name, const std::string& fields = "", const char* shape = "wcar.dts",
                                    const char* kind = "WheeledVehicleData") {
        // `fields` comes last so that it overrides the defaults: "engineTorque = 50;" is assigned
        // after the 200 here and wins.
        Con::evaluate((std::string("datablock ") + kind + "(" + name + ") { category = \"test\"; shapeFile = \"" +
                       shape +
                       "\"; mass = 40; massCenter = \"0 0 0.5\"; massBox = \"1.4 3 0.6\"; bodyFriction = 0.5; "
                       "bodyRestitution = 0.3; engineTorque = 200; engineBrake = 20; brakeTorque = 400; "
                       "maxWheelSpeed = 30; maxSteeringAngle = 0.6; drag = 0; " +
                       fields + "};")
                          .c_str(),
                      false, nullptr);
        return dynamic_cast<WheeledVehicleData*>(Sim::findObject(name));
    }
    // A car with CarTire and CarSpring on every wheel unless `equip` is false.
    template <class T = WheeledVehicle> T* makeCar(WheeledVehicleData* data, const Point3F& at, bool equip = true) {
        // A failed datablock passes through as a null car, so one check in the test covers both.
        if (!data)
            return nullptr;
        T* v = new T;
        v->setDataBlock(data);
        MatrixF mat(true);
        mat.setPosition(at);
        v->setTransform(mat);
        // A car that fails to register is in no group yet, so it is freed here.
        if (!v->registerObject()) {
            delete v;
            return nullptr;
        }
        Sim::getRootGroup()->addObject(v);
        auto* tire = dynamic_cast<WheeledVehicleTire*>(Sim::findObject("CarTire"));
        auto* spring = dynamic_cast<WheeledVehicleSpring*>(Sim::findObject("CarSpring"));
        // With `equip` false the loop ends at once and the wheels keep no tyre or spring.
        for (S32 i = 0; equip && i < v->getWheelCount(); i++) {
            v->setWheelTire(i, tire);
            v->setWheelSpring(i, spring);
        }
        return v;
    }
    void tick(Vehicle* v, int ticks = 1) {
        // The guard turns null if a tick deletes the vehicle, which ends the loop.
        SimObjectPtr<Vehicle> guard(v);
        for (int i = 0; i < ticks && guard; i++)
            guard->processTick(nullptr);
    }
    using RigidShapeTest::tick;
};

} // namespace rigidtest
