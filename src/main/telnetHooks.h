// Joins the remote console and the script debugger to the application's start-up, main-loop pass
// and shutdown.
#pragma once

void addTelnetHooks();
