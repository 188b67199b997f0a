// The console types of the whole program, as its start-up registers them: every layer registers
// its own when it starts, yet each type's id is its place in the one fixed order.
#include "appTestSupport.h"

#include "sim/consoleTypes.h"

#include <gtest/gtest.h>

TEST(ConsoleTypeIds, EveryTypeOfTheProgramHasItsPlaceInTheFixedOrder) {
    const char* const order[] = {
        "TypeString",
        "TypeCaseString",
        "TypeFilename",
        "TypeS8",
        "TypeS32",
        "TypeS32Vector",
        "TypeF32",
        "TypeF32Vector",
        "TypeBool",
        "TypeBoolVector",
        "TypeEnum",
        "TypeFlag",
        "TypeColorF",
        "TypeColorI",
        "TypeSimObjectPtr",
        "TypeSimObjectName",
        "TypeGuiProfile",
        "TypePoint2I",
        "TypePoint2F",
        "TypePoint3F",
        "TypePoint4F",
        "TypeRectI",
        "TypeRectF",
        "TypeMatrixPosition",
        "TypeMatrixRotation",
        "TypeBox3F",
        "TypeDecalDataPtr",
        "TypeAudioEnvironmentPtr",
        "TypeAudioSampleEnvironmentPtr",
        "TypeAudioDescriptionPtr",
        "TypeAudioProfilePtr",
        "TypeDebrisDataPtr",
        "TypeFireballAtmosphereDataPtr",
        "TypeGameBaseDataPtr",
        "TypeWayPointTeam",
        "TypeProjectileDataPtr",
        "TypeTriggerPolyhedron",
        "TypeExplosionDataPtr",
        "TypeParticleEmitterDataPtr",
        "TypePrecipitationDataPtr",
        "TypeSplashDataPtr",
    };
    const S32 count = S32(sizeof(order) / sizeof(order[0]));
    for (S32 id = 0; id < count; ++id) {
        SCOPED_TRACE(order[id]);
        EXPECT_EQ(ConsoleBaseType::findTypeId(order[id]), id);
        ConsoleBaseType* type = ConsoleBaseType::getType(id);
        ASSERT_NE(type, nullptr);
        EXPECT_STREQ(type->getTypeName(), order[id]);
    }
    // No type beyond these, and the table ends with its one null entry.
    EXPECT_EQ(ConsoleBaseType::getTypeCount(), count);
    ASSERT_EQ(gConsoleTypeTable.size(), size_t(count) + 1);
    EXPECT_EQ(gConsoleTypeTable.back(), nullptr);
}
