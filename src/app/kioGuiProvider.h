// The message boxes' reach into the GUI: dialogs and their text controls found by name among the
// scripts' objects, pushed on and popped off the canvas, and the canvas cursor set and restored.
#pragma once

#include "app/kioGui.h"

KioGuiProvider kioGuiCanvasProvider();
