// Tab order inside a container that keeps its own focus (tab pages, windows): the next or previous
// tabable control after `current` among the container's children, else the container's first or
// last one; none when `current` is not inside the container.
#pragma once

class GuiControl;

GuiControl* findTabableInside(GuiControl* container, GuiControl* current, bool firstCall, bool next);
