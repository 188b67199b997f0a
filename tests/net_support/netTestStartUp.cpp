/*
 * Runs the registrations in a fixed order, with the caller's extra classes and console consumer
 * added before Con::init and the class registry, and ignores the arguments of every later call.
 */
#include "netTestStartUp.h"

#include "net/netConnection.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

void netTestStartUp(void (*registerExtra)(), Con::OutputConsumer consumer) {
    static bool started = false;
    if (started)
        return;
    started = true;
    MathTypes::registerTypes();
    Sim::installObjectModel();
    registerNetClasses();
    if (registerExtra)
        registerExtra();
    if (consumer)
        Con::addConsumer(consumer);
    Con::init();
    Sim::initializeClassRegistry();
}
