// The list classes join the class registry before the first test starts the script system.
#include <gtest/gtest.h>

#include "gui/lists/guiListClasses.h"

namespace {

class ListClasses : public ::testing::Environment {
public:
    void SetUp() override { GuiLists::registerClasses(); }
};

const ::testing::Environment* const gListClasses = ::testing::AddGlobalTestEnvironment(new ListClasses);

} // namespace
