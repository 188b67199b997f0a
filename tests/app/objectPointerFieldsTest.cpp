// Every field of every class in the program that names another object, whatever layer declares
// it and whatever its console type: pointed at an object it takes, it reads that object back; once
// the object is deleted it reads as empty, never the object that is gone.
#include "appTestSupport.h"

#include "console/console.h"
#include "core/stringTable.h"
#include "platform/platformString.h"
#include "sim/consoleObject.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"
#include "sim/simObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace {

// The class of object a field of that type takes, or null for a type that names no object.
const char* pointedClass(S32 typeId) {
    ConsoleBaseType* type = ConsoleBaseType::getType(typeId);
    if (!type)
        return nullptr;
    if (typeId == TypeSimObjectPtr || typeId == TypeSimObjectName)
        return "ScriptObject";
    if (typeId == ConsoleBaseType::findTypeId("TypeGuiProfile"))
        return "GuiControlProfile";
    return type->isDatablock() ? type->getTypeClassName() : nullptr;
}

bool isRegisteredClass(const char* className) {
    for (AbstractClassRep* rep = AbstractClassRep::getClassList(); rep; rep = rep->getNextClass())
        if (dStricmp(rep->getClassName(), className) == 0)
            return true;
    return false;
}

} // namespace

TEST(ObjectPointerFields, EveryFieldOfEveryClassReadsEmptyOnceItsObjectIsDeleted) {
    std::set<std::string> covered;
    for (AbstractClassRep* rep = AbstractClassRep::getClassList(); rep; rep = rep->getNextClass()) {
        for (const AbstractClassRep::Field& field : rep->mFieldList) {
            const char* className = pointedClass(field.fieldType);
            // SimObject's "parentGroup" is kept by the group itself and never stored through its type.
            if (!className || field.setFn != defaultProtectedSetFn || field.elementCount != 1)
                continue;
            // A field whose class of object has not landed yet has nothing to point at.
            if (!isRegisteredClass(className))
                continue;
            const std::string name = std::string(rep->getClassName()) + "." + field.fieldName;
            SCOPED_TRACE(name);
            std::unique_ptr<ConsoleObject> made(rep->create());
            auto* holder = dynamic_cast<SimObject*>(made.get());
            auto* target = dynamic_cast<SimObject*>(ConsoleObject::create(className));
            ASSERT_TRUE(holder && target);
            // An emitter datablock registers only with a kind of particle to emit.
            if (dStricmp(className, "ParticleEmitterData") == 0) {
                if (!Sim::findObject("PointedAtParticle")) {
                    auto* particle = dynamic_cast<SimObject*>(ConsoleObject::create("ParticleData"));
                    ASSERT_TRUE(particle && particle->registerObject("PointedAtParticle"));
                }
                target->setDataField(StringTable->insert("particles"), nullptr, "PointedAtParticle");
            }
            ASSERT_TRUE(target->registerObject("PointedAtObject"));
            holder->setDataField(field.fieldName, nullptr, "PointedAtObject");
            EXPECT_STREQ(holder->getDataField(field.fieldName, nullptr), "PointedAtObject");
            target->deleteObject();
            EXPECT_STREQ(holder->getDataField(field.fieldName, nullptr), "");
            covered.insert(name);
        }
    }
    for (const char* name :
         {"GuiControlProfile.soundButtonDown", "GuiControlProfile.soundButtonOver",
          "GuiControlProfile.profileForChildren", "GuiTextEditCtrl.deniedSound", "GuiMLTextCtrl.deniedSound",
          "AudioProfile.description", "AudioProfile.environment", "GuiControl.Profile", "GuiControl.tooltipprofile"})
        EXPECT_TRUE(covered.count(name)) << name;
}
